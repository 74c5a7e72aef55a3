/*
 * Runs NetworkAddress::parse over tables of port texts, one table that must be read and one that
 * must be refused. Qt Test pairs each test slot with the slot of the same name ending in _data and
 * runs it once per row, so a new case needs only a new row. The accepting test goes from text to
 * address, back to text and through parse again; the refusing one looks at the reason parse leaves
 * in its error argument.
 */
#include "networkaddress.h"

#include <QTest>

// Network port texts as the user types them: each kind, names and literal
// addresses, the default Modbus TCP port, and every kind of wrong text,
// which gets a reason and no address.

Q_DECLARE_METATYPE(NetworkAddress::Kind)

class tst_NetworkAddress : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
};

void tst_NetworkAddress::reads_data()
{
    using K = NetworkAddress::Kind;
    // The values streamed into each row must follow the order and types of these columns, and
    // QFETCH finds them by these names.
    QTest::addColumn<QString>("text");
    QTest::addColumn<NetworkAddress::Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("written");
    QTest::newRow("tcp by address") << "tcp://192.168.1.20:4001" << K::RtuOverTcp << "192.168.1.20" << 4001
                                    << "tcp://192.168.1.20:4001";
    QTest::newRow("rfc2217 by name") << "rfc2217://ds-cabinet3.example.net:2217" << K::Rfc2217
                                     << "ds-cabinet3.example.net" << 2217 << "rfc2217://ds-cabinet3.example.net:2217";
    QTest::newRow("modbus-tcp without port is 502")
        << "modbus-tcp://gateway" << K::ModbusTcp << "gateway" << 502 << "modbus-tcp://gateway:502";
    QTest::newRow("modbus-tcp with port") << "modbus-tcp://10.0.0.7:1502" << K::ModbusTcp << "10.0.0.7" << 1502
                                          << "modbus-tcp://10.0.0.7:1502";
    QTest::newRow("IPv6 loopback") << "tcp://[::1]:4001" << K::RtuOverTcp << "::1" << 4001 << "tcp://[::1]:4001";
    // The host is kept without brackets and in lower case; writing it puts the brackets back, so
    // that the colons of ::1 or fe80::1 stay apart from the one before the port.
    QTest::newRow("IPv6 without port") << "modbus-tcp://[FE80::1]" << K::ModbusTcp << "fe80::1" << 502
                                       << "modbus-tcp://[fe80::1]:502";
    QTest::newRow("scheme in capitals, spaces around") << "  TCP://host:1  " << K::RtuOverTcp << "host" << 1
                                                       << "tcp://host:1";
    QTest::newRow("highest port") << "rfc2217://h:65535" << K::Rfc2217 << "h" << 65535 << "rfc2217://h:65535";
    // The port is read as decimal despite the leading zero: 0502 gives 502, where octal would give
    // 322.
    QTest::newRow("leading zeros in port") << "tcp://h:0502" << K::RtuOverTcp << "h" << 502 << "tcp://h:502";
}

// The address read, and written back as the same text parse reads again.
void tst_NetworkAddress::reads()
{
    QFETCH(QString, text);
    QFETCH(NetworkAddress::Kind, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, written);
    QString error;
    const std::optional<NetworkAddress> a = NetworkAddress::parse(text, &error);
    // A failed check returns from the slot, so the lines below dereference an address that is
    // there.
    QVERIFY2(a, qPrintable(error));
    QCOMPARE(a->kind(), kind);
    QCOMPARE(a->host(), host);
    QCOMPARE(int(a->port()), port);
    QCOMPARE(a->toString(), written);
    // This takes the raw text, so the row with capitals and outer spaces must be recognised too.
    QVERIFY(NetworkAddress::looksLikeNetwork(text));
    const std::optional<NetworkAddress> again = NetworkAddress::parse(a->toString());
    QVERIFY(again);
    QCOMPARE(*again, *a);
}

void tst_NetworkAddress::refuses_data()
{
    QTest::addColumn<QString>("text");
    // Compared as a substring, so the wording of a reason may change as long as this part stays in
    // it.
    QTest::addColumn<QString>("reasonNames"); // what the reason must name
    QTest::newRow("a local device") << "/dev/ttyUSB0" << "tcp://";
    QTest::newRow("unknown scheme") << "udp://h:502" << "udp";
    QTest::newRow("no host") << "tcp://:4001" << "tcp://:4001";
    QTest::newRow("nothing after scheme") << "modbus-tcp://" << "modbus-tcp://";
    QTest::newRow("tcp without port") << "tcp://host" << "tcp://";
    QTest::newRow("rfc2217 without port") << "rfc2217://host" << "rfc2217://";
    QTest::newRow("port 0") << "tcp://h:0" << "0";
    QTest::newRow("port 65536") << "tcp://h:65536" << "65536";
    // Too large for 32 bits as well; the reason must still quote the digits as typed, not a
    // wrapped number.
    QTest::newRow("port far too long") << "tcp://h:99999999999" << "99999999999";
    QTest::newRow("empty port") << "tcp://h:" << "h:";
    QTest::newRow("port with letters") << "tcp://h:40x1" << "40x1";
    QTest::newRow("path after port") << "tcp://h:4001/x" << "4001/x";
    QTest::newRow("user in address") << "tcp://user@h:4001" << "user@h";
    // Here the reason has to show the bracketed form, which the text itself lacks.
    QTest::newRow("IPv6 without brackets") << "modbus-tcp://::1" << "[::1]";
    QTest::newRow("IPv6 unclosed") << "tcp://[::1:4001" << "]";
    QTest::newRow("IPv4 in brackets") << "tcp://[10.0.0.1]:4001" << "10.0.0.1";
    QTest::newRow("junk after bracket") << "tcp://[::1]x:4001" << "x:4001";
    // Four dotted numbers with one above 255 are refused, not passed on as a host name.
    QTest::newRow("address out of range") << "tcp://300.1.1.1:4001" << "300.1.1.1";
    QTest::newRow("address too short") << "tcp://10.1:4001" << "10.1";
    QTest::newRow("empty label") << "tcp://a..b:4001" << "a..b";
    QTest::newRow("space in host") << "tcp://a b:4001" << "a b";
    QTest::newRow("label ends with dash") << "tcp://a-.b:4001" << "a-.b";
}

void tst_NetworkAddress::refuses()
{
    QFETCH(QString, text);
    QFETCH(QString, reasonNames);
    QString error;
    QVERIFY(!NetworkAddress::parse(text, &error));
    QVERIFY2(error.contains(reasonNames), qPrintable(error));
}

// No application object is created, so these tests run without an event loop.
QTEST_APPLESS_MAIN(tst_NetworkAddress)
#include "tst_networkaddress.moc"
