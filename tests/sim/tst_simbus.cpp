/*
 * Calls SimBus directly, with no process, terminal or clock between. A test builds a bus from
 * threeModules(), hands it a request frame and the rate it was sent at, and compares the bytes
 * that come back, empty meaning silence. State set on a bus, such as a written register, a pending
 * rate change or a list of silenced addresses, acts on the requests that follow, so the order of
 * calls inside a test matters. Each test has a bus of its own.
 */
#include "frame.h"
#include "simbus.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Several simulated modules on one line: each answers its own address, and
// replies given at once meet on the wire. The frames here were worked out
// apart from the program, CRCs included.
class tst_SimBus : public QObject
{
    Q_OBJECT

private slots:
    void requestsReachTheirModule_data();
    void requestsReachTheirModule();
    void collide_data();
    void collide();
    void broadcastWriteChangesAll();
    void moduleAtAnotherRateHearsNothing();
    void silencedModuleHearsNothing();
    void silenceFile();
    void silenceList_data();
    void silenceList();
};

static QByteArray hex(const char *text)
{
    return GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "));
}

// Modules 1, 5 and 17 (11 hex), as the command line makes them: ids 3A7C,
// 3A81 and 3A8D, channel 1 at 23.5, 24.5 and 25.5.
static QList<SimEngine::Config> threeModules()
{
    QList<SimEngine::Config> modules;
    // The first module keeps the base id and each later one adds its address to it: 3A7C + 5 =
    // 3A81, 3A7C + 11 hex = 3A8D. Channel 1 rises by 1.0 from place to place.
    const struct { int address; quint16 id; qint16 ch1; } rows[] = {{1, 0x3A7C, 235}, {5, 0x3A81, 245},
                                                                    {17, 0x3A8D, 255}};
    for (const auto &row : rows) {
        SimEngine::Config c;
        c.address = row.address;
        c.hardwareId = row.id;
        c.ch1Tenths = row.ch1;
        modules.append(c);
    }
    return modules;
}

void tst_SimBus::requestsReachTheirModule_data()
{
    QTest::addColumn<int>("modules"); // the first this many of threeModules()
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("answered");

    QTest::newRow("ch1 of station 5") << 3 << hex("05 03 00 28 00 01 05 86") << hex("05 03 02 00 F5 89 C3") << 1;
    QTest::newRow("id of station 17") << 3 << hex("11 03 00 21 00 01 D6 90") << hex("11 03 02 3A 8D AB 42") << 1;
    QTest::newRow("station 2 is not on the line") << 3 << hex("02 03 00 28 00 01 04 31") << QByteArray() << 0;
    // 01 03 02 00 EB F8 0B, 05 03 02 00 F5 89 C3 and 11 03 02 00 FF 39 C7,
    // byte by byte ANDed: a frame from station 1 whose CRC fails.
    QTest::newRow("ch1 to address 0, three at once") << 3 << hex("00 03 00 28 00 01 05 D3")
                                                     << hex("01 03 02 00 E1 08 03") << 3;
    // Ids 3A7C and 3A81 ANDed: 3A stays, 7C and 81 share no bit and give 00; addresses 01 and 05
    // give 01.
    QTest::newRow("id to address 0, two at once") << 2 << hex("00 03 00 21 00 01 D5 D1")
                                                  << hex("01 03 02 3A 00 8B 04") << 2;
    // The reply carries the module's own address 01, not the 0 it was asked at.
    QTest::newRow("one module answers address 0 plainly") << 1 << hex("00 03 00 28 00 01 05 D3")
                                                          << hex("01 03 02 00 EB F8 0B") << 1;
}

void tst_SimBus::requestsReachTheirModule()
{
    QFETCH(int, modules);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, answered);

    SimBus bus(threeModules().mid(0, modules));
    // Starts at -1, a count no bus can give, so the row with 0 answers proves that the count was
    // written.
    int count = -1;
    QCOMPARE(GetHEXString(bus.handleRequest(request, 9600, &count)), GetHEXString(reply));
    QCOMPARE(count, answered);
}

void tst_SimBus::collide_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("one reply unchanged") << QList<QByteArray>{hex("01 03 02 00 EB F8 0B")}
                                         << hex("01 03 02 00 EB F8 0B");
    // 01 03 02 00 EB F8 0B with 11 03 02 00 FF 39 C7.
    QTest::newRow("two reads") << QList<QByteArray>{hex("01 03 02 00 EB F8 0B"), hex("11 03 02 00 FF 39 C7")}
                               << hex("01 03 02 00 EB 38 03");
    // The longer reply runs on alone after the shorter has ended.
    QTest::newRow("exception and read") << QList<QByteArray>{hex("05 83 02 81 30"), hex("01 03 02 00 EB F8 0B")}
                                        << hex("01 03 02 00 20 F8 0B");
    // Two alike would pass their CRC: the last byte gives them away.
    QTest::newRow("two alike") << QList<QByteArray>{hex("01 03 02 00 EB F8 0B"), hex("01 03 02 00 EB F8 0B")}
                               << hex("01 03 02 00 EB F8 0A");
}

void tst_SimBus::collide()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QByteArray, line);
    QCOMPARE(GetHEXString(SimBus::collide(replies)), GetHEXString(line));
    // A lone reply keeps its good CRC; only replies that met have to fail the check, or a reader
    // would take the mixture for a real frame.
    if (replies.size() > 1)
        QVERIFY(!CheckCRC(line, int(line.size())));
}

void tst_SimBus::broadcastWriteChangesAll()
{
    SimBus bus(threeModules());
    // Offset 1.5 on channel 1 to address 0: all three echo at once, and all
    // three take it.
    const QByteArray echo = bus.handleRequest(hex("00 06 01 F4 00 0F 88 11"), 9600);
    // The echoes differ only in address and CRC. 01, 05 and 11 ANDed give 01, the register and
    // value bytes come through unchanged, and the CRC bytes are mixed.
    QCOMPARE(GetHEXString(echo), QStringLiteral("01 06 01 F4 00 0F 88 40"));
    for (int i = 0; i < bus.size(); ++i)
        QCOMPARE(bus.module(i).readRegister(0x01F4), quint16(15));
    // 24.5 + 1.5 = 26.0, which is 260 tenths or 01 04: the offset is used in the reading and not
    // just stored.
    QCOMPARE(GetHEXString(bus.handleRequest(hex("05 03 00 28 00 01 05 86"), 9600)),
             QStringLiteral("05 03 02 01 04 49 D7"));
}

void tst_SimBus::moduleAtAnotherRateHearsNothing()
{
    SimBus bus(threeModules());
    // Station 5 moves to 19200 (index 6) once its echo has left.
    QCOMPARE(GetHEXString(bus.handleRequest(hex("05 06 00 03 00 06 F8 4C"), 9600)),
             QStringLiteral("05 06 00 03 00 06 F8 4C"));
    // The echo must still leave at the old rate, so the new one waits until applyPending() is
    // called.
    QVERIFY(bus.hasPending());
    // module() takes the place in the list, not the address: 1 is station 5.
    bus.module(1).applyPending();
    QVERIFY(!bus.hasPending());
    // Stations 1 and 17 are still at 9600, and one module at a rate is enough for the bus to hear
    // it.
    QVERIFY(bus.hears(9600));
    QVERIFY(bus.hears(19200));
    QVERIFY(!bus.hears(38400));
    int answered = 0;
    // Stations 1 and 17 meet: EB and FF give EB, and the CRC bytes F8 0B and 39 C7 give 38 03.
    QCOMPARE(GetHEXString(bus.handleRequest(hex("00 03 00 28 00 01 05 D3"), 9600, &answered)),
             QStringLiteral("01 03 02 00 EB 38 03"));
    QCOMPARE(answered, 2);
    // Station 5 is alone at 19200, so its reply comes through whole, with a CRC that holds.
    QCOMPARE(GetHEXString(bus.handleRequest(hex("00 03 00 28 00 01 05 D3"), 19200, &answered)),
             QStringLiteral("05 03 02 00 F5 89 C3"));
    QCOMPARE(answered, 1);
}


void tst_SimBus::silencedModuleHearsNothing()
{
    SimBus bus(threeModules());
    // Silenced by address, not by place in the list.
    bus.setSilenced({5});
    QVERIFY(bus.handleRequest(hex("05 03 00 28 00 01 05 86"), 9600).isEmpty());
    // The others answer as before; address 0 reaches two of them.
    QCOMPARE(GetHEXString(bus.handleRequest(hex("01 03 00 28 00 01 04 02"), 9600)),
             QStringLiteral("01 03 02 00 EB F8 0B"));
    int answered = 0;
    bus.handleRequest(hex("00 03 00 28 00 01 05 D3"), 9600, &answered);
    QCOMPARE(answered, 2);
    // An empty set lets station 5 answer again; the list is replaced, not added to.
    bus.setSilenced({});
    QCOMPARE(GetHEXString(bus.handleRequest(hex("05 03 00 28 00 01 05 86"), 9600)),
             QStringLiteral("05 03 02 00 F5 89 C3"));
}

void tst_SimBus::silenceFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unplugged"));
    SimBus bus(threeModules());
    bus.setSilenceFile(path);
    const QByteArray toFive = hex("05 03 00 28 00 01 05 86");
    QVERIFY(!bus.handleRequest(toFive, 9600).isEmpty()); // missing: all answer
    // Truncates, so each text replaces the last. The QFile closes as the lambda returns, which
    // puts the text on disk before the next request. A failed QVERIFY leaves only the lambda, not
    // the test.
    auto write = [&path](const QByteArray &text) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("5\n");
    QVERIFY(bus.handleRequest(toFive, 9600).isEmpty());
    // Looked at after a request, here and below, because the requests are what make the bus take
    // up the file's present state.
    QCOMPARE(bus.silenced(), (QSet<int>{5}));
    write("1-5, 17\n");
    // Station 1 lies inside the range 1-5, so it is silent although the file does not name it
    // singly.
    QCOMPARE(bus.handleRequest(hex("01 03 00 28 00 01 04 02"), 9600), QByteArray());
    QCOMPARE(bus.silenced(), (QSet<int>{1, 2, 3, 4, 5, 17}));
    write("garbage, 5\n"); // does not read: the last list stays
    // The reply does not matter here; the request only makes the bus look at the file.
    bus.handleRequest(toFive, 9600);
    QCOMPARE(bus.silenced(), (QSet<int>{1, 2, 3, 4, 5, 17}));
    // A missing file differs from one that does not read: it clears the list, and station 5 is
    // back.
    QVERIFY(QFile::remove(path));
    QVERIFY(!bus.handleRequest(toFive, 9600).isEmpty());
    QVERIFY(bus.silenced().isEmpty());
}

void tst_SimBus::silenceList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("addresses");

    QTest::newRow("empty: none") << "" << true << QList<int>{};
    QTest::newRow("lines, commas and spaces") << "3\n5, 7 9" << true << QList<int>{3, 5, 7, 9};
    QTest::newRow("a range") << "5-8" << true << QList<int>{5, 6, 7, 8};
    // Address 0 is the one all modules hear, so it cannot stand for a single module to silence.
    QTest::newRow("address 0") << "0" << false << QList<int>{};
    QTest::newRow("above 247") << "248" << false << QList<int>{};
    QTest::newRow("backwards") << "8-5" << false << QList<int>{};
    QTest::newRow("a word") << "five" << false << QList<int>{};
}

void tst_SimBus::silenceList()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QList<int>, addresses);
    // Starts with an address none of the rows names, so a parse that added to the set instead of
    // replacing it would show, even for the empty text.
    QSet<int> out{99};
    QCOMPARE(SimBus::parseAddresses(text, out), ok);
    if (ok) {
        QList<int> got = out.values();
        // A QSet has no order of its own; sorted, it can be compared with the row.
        std::sort(got.begin(), got.end());
        QCOMPARE(got, addresses);
    }
}

// The bus works in plain calls and needs no application object or event loop.
QTEST_APPLESS_MAIN(tst_SimBus)
#include "tst_simbus.moc"
