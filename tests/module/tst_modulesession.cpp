#include "modulesession.h"

#include "moduleregisters.h"
#include "modulevalues.h"
#include "simprocess.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Generous: the machine may be loaded.
constexpr std::chrono::milliseconds kTimeout{1000};
constexpr quint16 kRegRate = registerNumber(ModuleRegister::Rate);
constexpr quint16 kRegId = registerNumber(ModuleRegister::Id);

ModbusRequest readOne(quint16 reg)
{
    ModbusRequest r = ModbusRequest::readRegisters(1, reg, 1);
    r.completion = ModbusRequest::Completion::Immediate;
    return r;
}

} // namespace

class tst_ModuleSession : public QObject
{
    Q_OBJECT

private slots:
    void openReportsWhyNot_data();
    void openReportsWhyNot();
    void followsARateWriteByOpeningAgain();
    void shutDownLeavesTheLayerSendingNothing();
};

void tst_ModuleSession::openReportsWhyNot_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("why");

    QTest::newRow("COM9 not in the port map")
        << QStringLiteral("COM9") << 9600 << int(ModuleSession::OpenResult::Unmapped)
        << QStringLiteral("COM9 is not mapped to a device");
    QTest::newRow("a path to no device")
        << QStringLiteral("/nonexistent/ttyKT60") << 9600 << int(ModuleSession::OpenResult::Failed)
        << QStringLiteral("no such device");
    QTest::newRow("a regular file") << QStringLiteral("FILE") << 9600 << int(ModuleSession::OpenResult::Failed)
                                    << QStringLiteral("it is a regular file, not a serial device");
    QTest::newRow("a rate no port takes") << QStringLiteral("SIM") << 43000
                                          << int(ModuleSession::OpenResult::RateRefused)
                                          << QStringLiteral("no port of the tool takes 43000 bit/s");
}

void tst_ModuleSession::openReportsWhyNot()
{
    QFETCH(QString, name);
    QFETCH(int, baud);
    QFETCH(int, result);
    QFETCH(QString, why);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim;
    if (name == QLatin1String("SIM")) {
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        name = sim.linkPath();
    } else if (name == QLatin1String("FILE")) {
        name = dir.filePath(QStringLiteral("plain"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    qputenv("KT60_PORTS", dir.filePath(QStringLiteral("none")).toLocal8Bit());

    ModuleSession session;
    session.start();
    ModuleSession::Settings s;
    s.baud = baud;
    QCOMPARE(int(session.openNamed(name, s)), result);
    QCOMPARE(session.openFailure(), why);
    QVERIFY(!session.isOpen());
    QCOMPARE(session.lineText(), QString());
}

// The module takes a new rate once its echo has gone; the session opened
// again at that rate speaks to it there, and no longer at the old one.
void tst_ModuleSession::followsARateWriteByOpeningAgain()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    ModuleSession session;
    session.start();
    session.setTimeout(kTimeout);
    ModuleSession::Settings s;
    QCOMPARE(int(session.openNamed(sim.linkPath(), s)), int(ModuleSession::OpenResult::Opened));
    QCOMPARE(session.lineText(), QStringLiteral("COM1 9600 8N1"));
    QVERIFY(session.transact(readOne(kRegId)).ok());

    const int rate = int(moduleRates().indexOf(19200));
    QVERIFY(rate >= 0);
    ModbusRequest write = ModbusRequest::writeRegister(1, kRegRate, quint16(rate));
    write.completion = ModbusRequest::Completion::Immediate;
    QVERIFY(session.transact(write).ok());

    ModuleSession::Settings moved = session.settings();
    moved.baud = 19200;
    QVERIFY(session.pause(50ms));
    QString why;
    QVERIFY2(session.open(moved, &why), qPrintable(why));
    QCOMPARE(session.lineText(), QStringLiteral("COM1 19200 8N1"));
    const ModbusResult there = session.transact(readOne(kRegRate));
    QVERIFY(there.ok());
    QCOMPARE(there.registers.value(0), quint16(rate));

    // At the old rate the module hears only noise.
    session.setTimeout(200ms);
    QVERIFY(session.open(s, &why));
    QVERIFY(!session.transact(readOne(kRegRate)).ok());
}

// The window lets its port object go when it closes; whoever still holds
// the transaction layer gets outcomes, not a crash.
void tst_ModuleSession::shutDownLeavesTheLayerSendingNothing()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    ModuleSession session;
    QVERIFY(!session.master());
    QVERIFY(!session.portObject());
    session.start();
    ModbusMaster *master = session.master();
    QVERIFY(master);
    QCOMPARE(int(session.openNamed(sim.linkPath(), {})), int(ModuleSession::OpenResult::Opened));
    QVERIFY(session.isOpen());

    session.shutDown();
    QVERIFY(!session.portObject());
    QVERIFY(!session.isOpen());
    QCOMPARE(session.master(), master);
    QCOMPARE(session.lineText(), QString());
    const ModbusResult r = session.transact(readOne(kRegId));
    QVERIFY(!r.ok());
}

QTEST_GUILESS_MAIN(tst_ModuleSession)
#include "tst_modulesession.moc"
