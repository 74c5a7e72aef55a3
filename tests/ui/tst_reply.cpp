#include "frame.h"
#include "reply.h"

#include <QtTest>

using Assignments = QList<Assignment>;
using Values = QList<float>;

static Assignment text(const char *target, const QString &t)
{
    return Assignment::setText(QString::fromLatin1(target), t);
}

static Assignment selected(const char *target, int i)
{
    return Assignment::selectIndex(QString::fromLatin1(target), i);
}

class tst_reply : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
};

void tst_reply::decode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<Assignments>("assignments");
    QTest::addColumn<Values>("values");
    const QString fault = QString::fromUtf8("错误");
    // Replies with their CRC as computed apart from this program.
    auto row = [](const char *reply, int code, const Assignments &a, const Values &v = {}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 to code %2").arg(QLatin1String(reply)).arg(code)))
            << code << QString::fromLatin1(reply) << a << v;
    };
    row("01 03 02 00 EB F8 0B", 2, {text("CH1", "23.5")}, {235});
    row("01 03 02 F8 00 FB 84", 2, {text("CH1", fault)}, {-2048});
    row("01 03 02 00 EB F8 0B", 3, {text("CH2", "23.5")}, {235});
    row("01 03 04 00 EB FF F1 0A 73", 6, {text("CH1", "23.5"), text("CH2", "-1.5")}, {235, -15});
    row("01 03 04 F8 00 00 C8 CA C5", 6, {text("CH1", fault), text("CH2", "20")}, {-2048, 200});
    row("01 03 02 01 00 B9 D4", 8, {text("NtcTemp", "25.6")}, {256});
    row("01 03 02 01 2C B8 09", 9, {text("fhGPRSaddr", "300")});
    row("01 03 02 00 05 78 47", 10, {selected("bt", 5)});
    row("01 03 02 01 05 79 D7 rate from the low byte only", 10, {selected("bt", 5)});
    row("01 03 02 00 0C B8 41 rate index past the list", 10, {selected("bt", 12)});
    row("01 03 02 FF FF B9 F4", 11, {text("random_ID", "65535")});
    row("01 03 02 00 01 79 84", 20, {selected("Array_type_CH1", 1)});
    row("01 03 02 01 00 B9 D4 type from both bytes", 21, {selected("Array_type_CH2", 256)});
    row("01 03 04 00 01 00 00 AB F3", 28, {selected("Array_type_CH1", 1), selected("Array_type_CH2", 0)});
    row("01 03 02 FF F1 38 30", 31, {text("just1", "-1.5")}, {-15});
    row("01 03 02 F8 00 FB 84 offset has no fault marker", 32, {text("just2", "-204.8")}, {-2048});
    row("01 03 04 00 0F FF FB CA 43", 35, {text("just1", "1.5"), text("just2", "-0.5")}, {15, -5});
    row("01 03 02 00 02 39 85", 50, {selected("usart_stop", 2)});
    row("01 03 02 00 01 79 84", 51, {selected("usart_PS", 1)});
    row("05 03 02 00 EB 09 CB address not examined", 2, {text("CH1", "23.5")}, {235});
    // A read of two registers answered with one: the second box keeps what it had.
    row("01 03 02 00 EB F8 0B", 6, {text("CH1", "23.5")}, {235});
    row("01 03 02 00 EB F8 0B", 35, {text("just1", "23.5")}, {235});
    row("01 03 02 00 01 79 84", 28, {selected("Array_type_CH1", 1)});
    // Byte count 4 in a frame that carries only two data bytes.
    row("01 03 04 00 EB 18 0A", 6, {text("CH1", "23.5")}, {235});
    // Byte count 3: the second register is not whole.
    row("01 03 03 00 EB FF 4B 3E", 6, {text("CH1", "23.5")}, {235});
    row("01 03 00 20 F0 no data", 2, {});
    row("01 83 02 C0 F1 exception", 2, {});
    row("01 83 02 C0 F1 exception", 6, {});
    row("01 06 00 01 01 2C D8 47 write echo", 9, {});
    row("01 04 02 00 EB F9 7F other function", 2, {});
    row("01 83 02 00 EB D1 CB exception flag with a byte count", 2, {});
    row("01 03 02 00 EB F8 0B", 0, {});
    row("01 03 02 00 EB F8 0B", 99, {});
    row("01 03 02 00 EB F8 0B", -1, {});
    row("", 2, {});
    row("01 03", 2, {});
}

void tst_reply::decode()
{
    QFETCH(int, code);
    QFETCH(QString, reply);
    QFETCH(Assignments, assignments);
    QFETCH(Values, values);
    // Row names may carry a note after the frame.
    QString hex;
    for (const QString &piece : reply.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool isByte = false;
        piece.toUInt(&isByte, 16);
        if (piece.size() != 2 || !isByte)
            break;
        hex += piece + QLatin1Char(' ');
    }
    bool ok = false;
    const QByteArray bytes = GetByteArrForHexString(hex, QStringLiteral(" "), &ok);
    QVERIFY(ok || hex.isEmpty());
    if (bytes.size() >= 3)
        QVERIFY2(CheckCRC(bytes, bytes.size()), "the table's frame must carry its CRC");

    const DecodedReply d = decodeReply(code, bytes);
    QCOMPARE(d.assignments, assignments);
    QCOMPARE(d.values, values);
}

QTEST_APPLESS_MAIN(tst_reply)
#include "tst_reply.moc"
