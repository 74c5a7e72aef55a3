#include "frame.h"
#include "registermap.h"
#include "request.h"

#include <QtTest>

// The window's boxes and lists as the composer sees them.
class FakeInputs
{
public:
    FakeInputs()
        : m_texts{{"Slaveaddr", "1"}, {"fhGPRSaddr", "300"}, {"just1", "1.5"}, {"just2", "-0.5"}},
          m_indexes{{"bt", 5}, {"usart_stop", 2}, {"usart_PS", 1}, {"Array_type_CH1", 1}, {"Array_type_CH2", 0}}
    {
    }

    // Texts given as strings, selections as ints.
    void apply(const QVariantMap &changes)
    {
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().typeId() == QMetaType::Int)
                m_indexes[it.key()] = it.value().toInt();
            else
                m_texts[it.key()] = it.value().toString();
        }
    }

    InputSource source() const
    {
        return InputSource{[this](const QString &id) { return m_texts.value(id); },
                           [this](const QString &id) { return m_indexes.value(id, -1); }};
    }

private:
    QHash<QString, QString> m_texts;
    QHash<QString, int> m_indexes;
};

class tst_request : public QObject
{
    Q_OBJECT

private slots:
    void composeEveryRow_data();
    void composeEveryRow();
    void everyRowHasAFrame();
    void refusedInputs_data();
    void refusedInputs();
    void selectionNeeded_data();
    void selectionNeeded();
    void blankedBeforeSending_data();
    void blankedBeforeSending();
    void resetRows();
    void unknownButtonIsRefused();
};

namespace {

// A button, the inputs changed from FakeInputs' defaults, and the frame.
using ComposedRow = std::tuple<const char *, QVariantMap, const char *>;

const QList<ComposedRow> &composedRows()
{
    // Frames with their CRC as computed apart from this program.
    static const QList<ComposedRow> rows = {
        {"Command8", {}, "01 03 00 28 00 01 04 02"},
        {"Command9", {}, "01 03 00 29 00 01 55 C2"},
        {"Command12", {}, "01 03 00 28 00 02 44 03"},
        {"Command25", {}, "01 03 00 05 00 01 94 0B"},
        {"Command20", {}, "01 03 00 01 00 01 D5 CA"},
        {"Command7", {}, "01 03 00 03 00 01 74 0A"},
        {"Command36", {}, "01 03 00 21 00 01 D4 00"},
        {"Command27", {}, "01 03 02 58 00 01 04 61"},
        {"Command40", {}, "01 03 02 59 00 01 55 A1"},
        {"Command11", {}, "01 03 02 58 00 02 44 60"},
        {"Command2", {}, "01 03 01 F4 00 01 C4 04"},
        {"Command14", {}, "01 03 01 F5 00 01 95 C4"},
        {"Command22", {}, "01 03 01 F4 00 02 84 05"},
        {"Command65", {}, "01 03 00 08 00 01 05 C8"},
        {"Command55", {}, "01 03 00 09 00 01 54 08"},
        {"Command21", {}, "01 06 00 01 01 2C D8 47"},
        {"Command6", {}, "01 06 00 03 00 05 B9 C9"},
        {"Command64", {}, "01 06 00 08 00 02 89 C9"},
        {"Command60", {}, "01 06 00 09 00 01 98 08"},
        {"Command3", {}, "01 06 01 F4 00 0F 89 C0"},
        {"Command13", {}, "01 06 01 F5 FF FB 98 77"},
        {"Command19", {}, "01 10 01 F4 00 02 04 00 0F FF FB C0 F8"},
        {"Command26", {}, "01 06 02 58 00 01 C8 61"},
        {"Command41", {}, "01 06 02 59 00 00 58 61"},
        {"Command15", {}, "01 10 02 58 00 02 04 00 01 00 00 BF 95"},
        // Address and value edges.
        {"Command8", {{"Slaveaddr", "255"}}, "FF 03 00 28 00 01 11 DC"},
        {"Command8", {{"Slaveaddr", " 0 "}}, "00 03 00 28 00 01 05 D3"},
        {"Command19", {{"Slaveaddr", "17"}, {"just1", "100"}, {"just2", "-3276.8"}},
         "11 10 01 F4 00 02 04 03 E8 80 00 45 F8"},
        {"Command15", {{"Array_type_CH1", -1}, {"Array_type_CH2", -1}},
         "01 10 02 58 00 02 04 00 FF 00 FF 9E 25"},
        {"Command26", {{"Array_type_CH1", -1}}, "01 06 02 58 00 FF 49 E1"},
        {"Command21", {{"fhGPRSaddr", "65535"}}, "01 06 00 01 FF FF D9 BA"},
        {"Command21", {{"fhGPRSaddr", "0"}}, "01 06 00 01 00 00 D8 0A"},
        {"Command3", {{"just1", "3276.7"}}, "01 06 01 F4 7F FF A9 B4"},
        {"Command3", {{"just1", "0.15"}}, "01 06 01 F4 00 02 48 05"},
        {"Command3", {{"just1", "0.05"}}, "01 06 01 F4 00 00 C9 C4"},
        {"Command3", {{"just1", "-0.15"}}, "01 06 01 F4 FF FE 09 B4"},
    };
    return rows;
}

} // namespace

void tst_request::composeEveryRow_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("frame");
    for (const auto &[button, changes, frame] : composedRows())
        QTest::newRow(frame) << QString::fromLatin1(button) << changes << QString::fromLatin1(frame);
}

void tst_request::composeEveryRow()
{
    QFETCH(QString, button);
    QFETCH(QVariantMap, changes);
    QFETCH(QString, frame);
    FakeInputs inputs;
    inputs.apply(changes);
    const Composition c = composeRequest(button, inputs.source());
    QVERIFY2(c.ok, qPrintable(c.message));
    QVERIFY(c.message.isEmpty());
    // The request is the frame without its CRC, as the window hands it on.
    QCOMPARE(c.request, frame.left(frame.size() - 6));
    bool ok = false;
    QCOMPARE(GetHEXString(CompleteRequest(c.request, &ok)), frame);
    QVERIFY(ok);
}

void tst_request::everyRowHasAFrame()
{
    QSet<QString> composed;
    for (const auto &row : composedRows())
        composed.insert(QString::fromLatin1(std::get<0>(row)));
    for (const ReadOperation &row : readOperations())
        QVERIFY2(composed.contains(row.button), qPrintable(row.button));
    for (const WriteOperation &row : writeOperations())
        QVERIFY2(composed.contains(row.button), qPrintable(row.button));
}

void tst_request::refusedInputs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    const QString address = QString::fromUtf8("设备站地址无效, 设置范围为(0~255)");
    const QString newAddress = QString::fromUtf8("站地址设置值无效, 设置范围为(0~65535)");
    const QString offset1 = QString::fromUtf8("通道1偏移值无效, 设置范围为(-3276.8~3276.7)");
    const QString offset2 = QString::fromUtf8("通道2偏移值无效, 设置范围为(-3276.8~3276.7)");
    auto row = [](const char *name, const char *button, QVariantMap changes, const char *source,
                  const QString &message) {
        QTest::newRow(name) << QString::fromLatin1(button) << changes << QString::fromLatin1(source) << message;
    };
    row("read, empty address", "Command8", {{"Slaveaddr", ""}}, "Slaveaddr", address);
    // Above 255 the low byte would name another station: 300 is 2C, 256 is 00,
    // the address every module takes.
    row("read, address 256", "Command8", {{"Slaveaddr", "256"}}, "Slaveaddr", address);
    row("write, address 300", "Command21", {{"Slaveaddr", "300"}}, "Slaveaddr", address);
    row("read, address 65536", "Command12", {{"Slaveaddr", "65536"}}, "Slaveaddr", address);
    row("read, address -1", "Command2", {{"Slaveaddr", "-1"}}, "Slaveaddr", address);
    row("read, address 0x10", "Command9", {{"Slaveaddr", "0x10"}}, "Slaveaddr", address);
    row("read, address 1.5", "Command9", {{"Slaveaddr", "1.5"}}, "Slaveaddr", address);
    row("write, address 12abc before a good value", "Command21", {{"Slaveaddr", "12abc"}}, "Slaveaddr",
        address);
    row("write list row, address 1e3", "Command6", {{"Slaveaddr", "1e3"}}, "Slaveaddr", address);
    row("new address empty", "Command21", {{"fhGPRSaddr", ""}}, "fhGPRSaddr", newAddress);
    row("new address 65536", "Command21", {{"fhGPRSaddr", "65536"}}, "fhGPRSaddr", newAddress);
    row("new address +-1", "Command21", {{"fhGPRSaddr", "+-1"}}, "fhGPRSaddr", newAddress);
    row("new address 3.0", "Command21", {{"fhGPRSaddr", "3.0"}}, "fhGPRSaddr", newAddress);
    row("offset 1 empty", "Command3", {{"just1", ""}}, "just1", offset1);
    row("offset 1 is 1.2.3", "Command3", {{"just1", "1.2.3"}}, "just1", offset1);
    row("offset 1 is 3276.75", "Command3", {{"just1", "3276.75"}}, "just1", offset1);
    row("offset 2 is -3276.9", "Command13", {{"just2", "-3276.9"}}, "just2", offset2);
    row("offset 2 is 1e3", "Command13", {{"just2", "1e3"}}, "just2", offset2);
    row("write all, first offset bad", "Command19", {{"just1", "abc"}}, "just1", offset1);
    row("write all, second offset bad", "Command19", {{"just2", "5000"}}, "just2", offset2);
}

void tst_request::refusedInputs()
{
    QFETCH(QString, button);
    QFETCH(QVariantMap, changes);
    QFETCH(QString, source);
    QFETCH(QString, message);
    FakeInputs inputs;
    inputs.apply(changes);
    const Composition c = composeRequest(button, inputs.source());
    QVERIFY(!c.ok);
    QVERIFY(c.request.isEmpty());
    QCOMPARE(c.source, source);
    QCOMPARE(c.message, message);
    QCOMPARE(refusalMessage(source), message);
}

void tst_request::selectionNeeded_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("needs");
    QTest::newRow("Command6 rate") << "Command6" << "bt" << true;
    QTest::newRow("Command64 stop bits") << "Command64" << "usart_stop" << true;
    QTest::newRow("Command60 parity") << "Command60" << "usart_PS" << true;
    QTest::newRow("Command26 sensor type sends FF") << "Command26" << "Array_type_CH1" << false;
    QTest::newRow("Command41 sensor type sends FF") << "Command41" << "Array_type_CH2" << false;
    QTest::newRow("Command15 sensor types send FF") << "Command15" << "Array_type_CH2" << false;
}

void tst_request::selectionNeeded()
{
    QFETCH(QString, button);
    QFETCH(QString, list);
    QFETCH(bool, needs);
    const WriteOperation *row = findWriteOperation(button);
    QVERIFY(row);
    QCOMPARE(row->needsSelection, needs);

    FakeInputs inputs;
    QVERIFY(!lacksSelection(*row, inputs.source()));
    inputs.apply({{list, -1}});
    QCOMPARE(lacksSelection(*row, inputs.source()), needs);
    const Composition c = composeWrite(*row, inputs.source());
    QCOMPARE(c.ok, !needs);
    if (needs) {
        QCOMPARE(c.source, list);
        QCOMPARE(c.message, QString::fromUtf8("请先选择\r\n"));
    }
}

void tst_request::blankedBeforeSending_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<Assignment>>("blanked");
    const QString blank = QStringLiteral(" ");
    QTest::newRow("Command12 blanks both channels")
        << "Command12" << QList<Assignment>{Assignment::setText("CH1", blank), Assignment::setText("CH2", blank)};
    QTest::newRow("Command7 leaves the rate list") << "Command7" << QList<Assignment>{};
    QTest::newRow("Command25 blanks nothing") << "Command25" << QList<Assignment>{};
    QTest::newRow("Command27 blanks the type list's text")
        << "Command27" << QList<Assignment>{Assignment::setText("Array_type_CH1", blank)};
    QTest::newRow("Command65 clears the stop bits selection")
        << "Command65" << QList<Assignment>{Assignment::clearSelection("usart_stop")};
    QTest::newRow("Command55 clears the parity selection")
        << "Command55" << QList<Assignment>{Assignment::clearSelection("usart_PS")};
}

void tst_request::blankedBeforeSending()
{
    QFETCH(QString, button);
    QFETCH(QList<Assignment>, blanked);
    const ReadOperation *row = findReadOperation(button);
    QVERIFY(row);
    QCOMPARE(row->blanked, blanked);
}

void tst_request::resetRows()
{
    const ResetOperation *offsets = findResetOperation(QStringLiteral("Command24"));
    QVERIFY(offsets);
    QCOMPARE(offsets->assignments,
             (QList<Assignment>{Assignment::setText("just1", "0"), Assignment::setText("just2", "0")}));
    const ResetOperation *types = findResetOperation(QStringLiteral("Command10"));
    QVERIFY(types);
    QCOMPARE(types->assignments, (QList<Assignment>{Assignment::selectIndex("Array_type_CH1", 0),
                                                    Assignment::selectIndex("Array_type_CH2", 0)}));
}

void tst_request::unknownButtonIsRefused()
{
    FakeInputs inputs;
    const Composition c = composeRequest(QStringLiteral("Command99"), inputs.source());
    QVERIFY(!c.ok);
    QVERIFY(c.request.isEmpty());
    QVERIFY(!findResetOperation(QStringLiteral("Command8")));
}

QTEST_APPLESS_MAIN(tst_request)
#include "tst_request.moc"
