#include "frame.h"
#include "moduleregisters.h"
#include "simengine.h"

#include <QTest>

// The register table against the simulator's own table, kept apart as an
// independent description of the module: every register the table names is
// one the module answers, and the range and list it gives are what the
// module takes.
class tst_ModuleRegisters : public QObject
{
    Q_OBJECT

private slots:
    void registersAsTheModuleHasThem_data();
    void registersAsTheModuleHasThem();
    void requestTexts_data();
    void requestTexts();
};

namespace {

QByteArray request(quint8 function, quint16 reg, quint16 word)
{
    QByteArray frame;
    for (const int byte : {0x01, int(function), reg >> 8, reg & 0xFF, word >> 8, word & 0xFF})
        frame.append(char(byte));
    return appendCrc(frame);
}

// The exception code of the module's reply, 0 for a normal one.
int exceptionOf(const QByteArray &reply)
{
    if (reply.size() < 3)
        return -1;
    return (quint8(reply.at(1)) & 0x80) ? quint8(reply.at(2)) : 0;
}

int writeOutcome(quint16 reg, int value)
{
    SimEngine module;
    return exceptionOf(module.handleRequest(request(0x06, reg, quint16(value))));
}

} // namespace

void tst_ModuleRegisters::registersAsTheModuleHasThem_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < moduleRegisters().size(); ++i)
        QTest::newRow(moduleRegisters().at(i).name) << i;
}

void tst_ModuleRegisters::registersAsTheModuleHasThem()
{
    QFETCH(int, row);
    const RegisterDescription &d = moduleRegisters().at(row);
    const quint16 reg = registerNumber(d.reg);
    QCOMPARE(&describe(d.reg), &d);
    QCOMPARE(findRegister(QLatin1String(d.name)), &d);

    SimEngine module;
    QCOMPARE(exceptionOf(module.handleRequest(request(0x03, reg, 1))), 0);

    if (!d.writable) {
        QCOMPARE(writeOutcome(reg, d.low), 0x02);
        return;
    }
    QCOMPARE(writeOutcome(reg, d.low), 0);
    QCOMPARE(writeOutcome(reg, d.high), 0);
    // A list's range is its entries; the module refuses the first index past it.
    if (d.kind == RegisterKind::ListIndex) {
        QCOMPARE(d.low, 0);
        QCOMPARE(listSize(d.list), d.high + 1);
        QVERIFY(!listEntry(d.list, d.high).isEmpty());
        QVERIFY(listEntry(d.list, d.high + 1).isEmpty());
        QCOMPARE(writeOutcome(reg, d.high + 1), 0x03);
    } else {
        QCOMPARE(d.list, RegisterList::None);
    }
    if (d.reg == ModuleRegister::Address) {
        QCOMPARE(writeOutcome(reg, d.low - 1), 0x03);
        QCOMPARE(writeOutcome(reg, d.high + 1), 0x03);
    }
}

void tst_ModuleRegisters::requestTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    using R = ModuleRegister;
    QTest::newRow("03 00 28 00 02") << readRequestText(R::Channel1, 2) << " 03 00 28 00 02";
    QTest::newRow("03 02 59 00 01") << readRequestText(R::SensorType2, 1) << " 03 02 59 00 01";
    QTest::newRow("06 00 03 00 %1") << writeSingleText(R::Rate, QStringLiteral("00 %1")) << " 06 00 03 00 %1";
    QTest::newRow("10 01 F4 00 02 04 %1 %2")
        << writeMultipleText(R::Offset1, 2, QStringLiteral("%1 %2")) << " 10 01 F4 00 02 04 %1 %2";
}

void tst_ModuleRegisters::requestTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

QTEST_GUILESS_MAIN(tst_ModuleRegisters)
#include "tst_moduleregisters.moc"
