// The watch's time stamps: local time with milliseconds and the offset from
// UTC, in zones east and west, with half and three-quarter hours, on both
// sides of a clock change, and before the epoch. The expected texts come from
// the zone database by another program; each row sets its own zone, and
// falls in a second of its own, so the rows also show that a zone changed
// under a running program is followed.
#include "ctltime.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>

#include <ctime>

class tst_CtlTime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void localTime_data();
    void localTime();

private:
    QByteArray m_zone;
    bool m_hadZone = false;
};

void tst_CtlTime::initTestCase()
{
    m_hadZone = qEnvironmentVariableIsSet("TZ");
    m_zone = qgetenv("TZ");
    QVERIFY2(QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin")),
             "the zone database is missing (package tzdata)");
}

void tst_CtlTime::cleanupTestCase()
{
    if (m_hadZone)
        qputenv("TZ", m_zone);
    else
        qunsetenv("TZ");
    tzset();
}

void tst_CtlTime::localTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Berlin, last millisecond of winter time")
        << QByteArray("Europe/Berlin") << Q_INT64_C(1711846799999) << "2024-03-31T01:59:59.999+01:00";
    QTest::newRow("Berlin, first of summer time")
        << QByteArray("Europe/Berlin") << Q_INT64_C(1711846800000) << "2024-03-31T03:00:00.000+02:00";
    QTest::newRow("Berlin, 02:30 in summer time")
        << QByteArray("Europe/Berlin") << Q_INT64_C(1729989000250) << "2024-10-27T02:30:00.250+02:00";
    QTest::newRow("Berlin, the same 02:30 again in winter time")
        << QByteArray("Europe/Berlin") << Q_INT64_C(1729992600250) << "2024-10-27T02:30:00.250+01:00";
    QTest::newRow("Kathmandu, +05:45") << QByteArray("Asia/Kathmandu") << Q_INT64_C(1704067200005)
                                       << "2024-01-01T05:45:00.005+05:45";
    QTest::newRow("St. John's, -03:30") << QByteArray("America/St_Johns") << Q_INT64_C(1705320000000)
                                        << "2024-01-15T08:30:00.000-03:30";
    QTest::newRow("UTC, a millisecond before the epoch") << QByteArray("UTC") << Q_INT64_C(-1)
                                                         << "1969-12-31T23:59:59.999+00:00";
}

void tst_CtlTime::localTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, msecs);
    QFETCH(QString, expected);

    qputenv("TZ", zone);
    QCOMPARE(isoLocalTime(msecs), expected);
    // And as QDateTime writes the instant in the same zone.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msecs);
    QCOMPARE(isoLocalTime(msecs).left(23), t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")));
}

QTEST_GUILESS_MAIN(tst_CtlTime)
#include "tst_ctltime.moc"
