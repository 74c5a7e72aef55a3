// The service's command as systemd makes it: ExecStart of
// packaging/kt60ctl-watch@.service, its $KT60_WATCH_OPTIONS taken from the
// sample /etc/kt60tool/NAME.conf of the man page (its serial port and its
// broker this test's kt60-sim and mosquitto), the file's variables in the
// environment. The unit itself is checked by systemd-analyze (service_unit).
#include "mosquittoprocess.h"
#include "mqttsubscriber.h"
#include "simprocess.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

constexpr int kArrival = 60000;
const QString kModule = QStringLiteral("3a7c");

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// KEY=VALUE of a systemd unit's section or an environment file, the last
// one of each key; comments and blank lines skipped, quotes around a value
// taken off.
QHash<QString, QString> assignments(const QString &text)
{
    QHash<QString, QString> values;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';') || !line.contains(u'='))
            continue;
        QString value = line.section(u'=', 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        values.insert(line.section(u'=', 0, 0).trimmed(), value);
    }
    return values;
}

// The sample configuration of the man page's SERVICE section, as text.
QString manPageSample(const QString &page)
{
    const QString text = readText(page);
    const qsizetype start = text.indexOf(QLatin1String("# /etc/kt60tool/"));
    const qsizetype end = text.indexOf(QLatin1String("\n.fi"), start);
    if (start < 0 || end < 0)
        return QString();
    return text.mid(start, end - start).replace(QLatin1String("\\-"), QLatin1String("-"));
}

// ExecStart's words as systemd expands them: $NAME is the variable's value
// split at white space, ${NAME} its value as one word.
QStringList expand(const QString &command, const QHash<QString, QString> &environment)
{
    QStringList words;
    static const QRegularExpression braced(QStringLiteral("^\\$\\{(\\w+)\\}$"));
    static const QRegularExpression bare(QStringLiteral("^\\$(\\w+)$"));
    for (const QString &word : command.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (const auto m = braced.match(word); m.hasMatch())
            words << environment.value(m.captured(1));
        else if (const auto m = bare.match(word); m.hasMatch())
            words << environment.value(m.captured(1)).split(QRegularExpression(QStringLiteral("\\s+")),
                                                            Qt::SkipEmptyParts);
        else
            words << word;
    }
    return words;
}

} // namespace

class tst_WatchService : public QObject
{
    Q_OBJECT

private slots:
    void sampleConfigurationRuns();
};

void tst_WatchService::sampleConfigurationRuns()
{
    const QHash<QString, QString> unit = assignments(readText(QStringLiteral(KT60_UNIT_PATH)));
    QCOMPARE(unit.value(QStringLiteral("EnvironmentFile")), QStringLiteral("/etc/kt60tool/%i.conf"));
    const QString sample = manPageSample(QStringLiteral(KT60_MAN_PAGE));
    QVERIFY2(sample.contains(QLatin1String("KT60_WATCH_OPTIONS=")), qPrintable(sample));
    QHash<QString, QString> environment = assignments(sample);

    // This machine's serial port and broker in place of the sample's.
    MosquittoProcess broker;
    QVERIFY2(broker.start(), qPrintable(broker.error()));
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QString &options = environment[QStringLiteral("KT60_WATCH_OPTIONS")];
    const QRegularExpression port(QStringLiteral("--port \\S+"));
    const QRegularExpression host(QStringLiteral("(mqtts?://(?:[^@/\\s]+@)?)[^/\\s]+"));
    QVERIFY2(options.contains(port) && options.contains(host), qPrintable(options));
    options.replace(port, QStringLiteral("--port ") + sim.linkPath());
    options.replace(host, QStringLiteral("\\1127.0.0.1:%1").arg(broker.port()));

    QStringList command = expand(unit.value(QStringLiteral("ExecStart")), environment);
    QVERIFY2(command.size() > 2, qPrintable(command.join(u' ')));
    QCOMPARE(command.first(), QStringLiteral("/usr/bin/kt60ctl"));
    command.removeFirst();

    MqttSubscriber subscriber;
    QVERIFY2(subscriber.subscribe(broker.port(), {QStringLiteral("#")}), qPrintable(subscriber.error()));
    QProcess watch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KT60_PORTS"));
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        env.insert(it.key(), it.value());
    watch.setProcessEnvironment(env);
    watch.start(QStringLiteral(KT60CTL_PATH), command);
    QVERIFY2(watch.waitForStarted(30000), qPrintable(watch.errorString()));

    // A few polls under the sample's prefix, with its discovery.
    const QString prefix = QRegularExpression(QStringLiteral("mqtts?://[^/\\s]+/(\\S+)")).match(options).captured(1);
    QVERIFY2(!prefix.isEmpty(), qPrintable(options));
    const QString pollTopic = QStringLiteral("%1/%2/poll").arg(prefix, kModule);
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.payloads(pollTopic).size() >= 2 || watch.state() != QProcess::Running,
                              qPrintable(QString::fromUtf8(watch.readAllStandardError())), kArrival);
    QVERIFY2(watch.state() == QProcess::Running, qPrintable(QString::fromUtf8(watch.readAllStandardError())));
    QVERIFY(!subscriber.payloads(QStringLiteral("homeassistant/sensor/kt60_%1_ch1/config").arg(kModule)).isEmpty());

    // systemd stops the service with SIGTERM; Restart=on-failure counts on
    // the 0 that ends it then.
    watch.terminate();
    QVERIFY(watch.waitForFinished(30000));
    const QString err = QString::fromUtf8(watch.readAllStandardError());
    QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
    QVERIFY2(watch.exitCode() == 0, qPrintable(err));
    const QString password = environment.value(QStringLiteral("KT60_MQTT_PASSWORD"));
    QVERIFY(!password.isEmpty());
    QVERIFY2(!err.contains(password), qPrintable(err));
}

QTEST_GUILESS_MAIN(tst_WatchService)
#include "tst_watchservice.moc"
