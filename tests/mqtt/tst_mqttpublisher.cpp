/*
 * Checks that a publisher given unusable options refuses to start, names the reason, stays Stopped
 * and keeps the password out of its message. Each data row is an address, one option as name=value
 * and a piece of the expected error; refusesOptions() creates the files a row refers to, sets that
 * single option and calls start().
 */
#include "mqttpublisher.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// What start() refuses before any connection is tried.
class tst_MqttPublisher : public QObject
{
    Q_OBJECT

private slots:
    void refusesOptions_data();
    void refusesOptions();
};

void tst_MqttPublisher::refusesOptions_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("option"); // name=value
    QTest::addColumn<QString>("reason");

    QTest::newRow("QoS 3") << "mqtt://h" << "qos=3" << "must be 0, 1 or 2";
    QTest::newRow("CA file without mqtts") << "mqtt://h" << "ca=EXISTING" << "needs an mqtts:// address";
    QTest::newRow("certificate without key") << "mqtts://h" << "cert=EXISTING" << "needs its key";
    QTest::newRow("missing CA file") << "mqtts://h" << "ca=/nonexistent/ca.pem" << "not a readable file";
    QTest::newRow("password file without user") << "mqtt://h" << "password=EXISTING" << "needs a user name";
    QTest::newRow("missing password file") << "mqtt://u@h" << "password=/nonexistent/pw" << "cannot read";
    QTest::newRow("empty password file") << "mqtt://u@h" << "password=EMPTY" << "is empty";
    QTest::newRow("spool where a file is") << "mqtt://h" << "spool=EXISTING" << "spool folder";
}

void tst_MqttPublisher::refusesOptions()
{
    QFETCH(QString, url);
    QFETCH(QString, option);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("file"));
    const QString empty = dir.filePath(QStringLiteral("empty"));
    QFile file(existing);
    // The content is the secret that the check on the error text looks for, so the row with this
    // file as password file would expose a message that quotes it.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("s3cret\n") > 0);
    file.close();
    QFile emptyFile(empty);
    QVERIFY(emptyFile.open(QIODevice::WriteOnly));
    emptyFile.close();

    const QString name = option.section(u'=', 0, 0);
    // Everything after the first '=', so a value could hold one itself. The words EXISTING and
    // EMPTY then become paths in this run's temporary folder, while /nonexistent/pw stays as it
    // is.
    QString value = option.section(u'=', 1);
    value.replace(QLatin1String("EXISTING"), existing).replace(QLatin1String("EMPTY"), empty);
    MqttPublisher::Options options;
    if (name == QLatin1String("qos"))
        options.qos = value.toInt();
    else if (name == QLatin1String("ca"))
        options.caFile = value;
    else if (name == QLatin1String("cert"))
        options.certFile = value;
    else if (name == QLatin1String("password"))
        options.passwordFile = value;
    else if (name == QLatin1String("spool"))
        options.spoolDir = value;

    QString error;
    // The result of parse() is used directly, so each row's address has to parse: what is refused
    // here is the option.
    MqttPublisher publisher(*MqttUrl::parse(url, &error), options);
    QVERIFY(!publisher.start(&error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("s3cret")), qPrintable(error));
    QCOMPARE(publisher.state(), MqttPublisher::State::Stopped);
}

QTEST_GUILESS_MAIN(tst_MqttPublisher)
#include "tst_mqttpublisher.moc"
