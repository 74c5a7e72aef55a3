/*
 * Starts one simulator process with two TCP listeners and checks from the client side what bytes
 * each sends back. Data rows pair the bytes to write with the exact reply expected; a test
 * connects through connectTo, writes with send and gathers the answer with receive. RTU frames
 * carry a CRC, added by appendCrc, while gateway frames carry a Modbus TCP header instead. The
 * process outlives the single tests, so a register written in one row keeps its value for later
 * ones. Each listener's client must be gone before the next test expects service.
 */
#include "frame.h"
#include "simprocess.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// An upper limit, not a pause: receive returns as soon as enough bytes are in, so a passing test
// seldom gets near it.
static constexpr std::chrono::milliseconds kReplyWait = 10s;

// kt60-sim's TCP side, spoken to by a plain socket: RTU frames in a stream
// (--listen tcp:0) and a Modbus TCP gateway (--listen modbus-tcp:0).
class tst_SimListen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rtuInTheStream_data();
    void rtuInTheStream();
    void closeMidFrameLeavesNothing();
    void secondClientWaitsItsTurn();
    void gateway_data();
    void gateway();
    void gatewayClosesOnBadHeaders_data();
    void gatewayClosesOnBadHeaders();
    void mbpollOverModbusTcp();

private:
    bool connectTo(QTcpSocket &socket, const QString &kind);

    // Shared by the tests, from initTestCase to cleanupTestCase.
    std::unique_ptr<SimProcess> m_sim;
};

static QByteArray hex(const char *text)
{
    return GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "));
}

// What comes back within wait, once size bytes are in (or the wait is over).
static QByteArray receive(QTcpSocket &socket, int size, std::chrono::milliseconds wait = kReplyWait)
{
    QByteArray got;
    QDeadlineTimer deadline(wait);
    // Waits in slices of 50 ms, so that the deadline and a close by the other end are noticed
    // between them. The result may be shorter than size, after a time-out or close, or longer,
    // when surplus bytes came along; comparing the whole of it catches both.
    while (got.size() < size && !deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(50);
        got += socket.readAll();
    }
    return got + socket.readAll();
}

static void send(QTcpSocket &socket, const QByteArray &bytes)
{
    socket.write(bytes);
    // write only queues the bytes; with no event loop running here, this wait is what hands them
    // to the system.
    socket.waitForBytesWritten(1000);
}

void tst_SimListen::initTestCase()
{
    m_sim = std::make_unique<SimProcess>();
    // Port 0 lets the system pick a free port, which listenPort then reports. The 300 ms time-out
    // is the one gateway_data expects for an absent unit, and 21.5 is the reading the replies
    // carry.
    QVERIFY2(m_sim->start({"--address", "7", "--ch1", "21.5", "--listen", "tcp:0", "--listen", "modbus-tcp:0",
                           "--gateway-timeout", "300", "-v"}),
             qPrintable(m_sim->error()));
    QVERIFY2(m_sim->listenPort("tcp") != 0, qPrintable(m_sim->readyLine()));
    QVERIFY2(m_sim->listenPort("modbus-tcp") != 0, qPrintable(m_sim->readyLine()));
    QVERIFY(m_sim->listenPort("tcp") != m_sim->listenPort("modbus-tcp"));
}

void tst_SimListen::cleanupTestCase()
{
    if (m_sim && QTest::currentTestFailed())
        qWarning("%s", qPrintable(m_sim->log()));
    m_sim.reset();
}

bool tst_SimListen::connectTo(QTcpSocket &socket, const QString &kind)
{
    socket.connectToHost(QHostAddress::LocalHost, m_sim->listenPort(kind));
    return socket.waitForConnected(int(std::chrono::milliseconds(kReplyWait).count()));
}

void tst_SimListen::rtuInTheStream_data()
{
    QTest::addColumn<QList<QByteArray>>("writes"); // each written alone, 50 ms apart
    QTest::addColumn<QByteArray>("replies");

    // Channel 1 reads 21.5 (00 D7) from station 7.
    const QByteArray read = appendCrc(hex("07 03 00 28 00 01"));
    const QByteArray reply = appendCrc(hex("07 03 02 00 D7"));
    // Function 06 is answered with its own request, so this frame serves as request and reply.
    // Writing 0 leaves channel 1 at 21.5 for the rows and tests that follow.
    const QByteArray offset = appendCrc(hex("07 06 01 F4 00 00"));
    QTest::newRow("a read in one write") << QList<QByteArray>{read} << reply;
    // The halves arrive 50 ms apart and still make one request, so a pause in the stream must not
    // end a frame.
    QTest::newRow("a read in two writes") << QList<QByteArray>{read.left(3), read.mid(3)} << reply;
    QTest::newRow("two requests in one write") << QList<QByteArray>{offset + read} << offset + reply;
    QTest::newRow("garbage, then a read") << QList<QByteArray>{hex("FF 00 55 AA 13") + read} << reply;
    QByteArray spoilt = read;
    // Changes the register's high byte but keeps the old CRC, which no longer matches.
    spoilt[2] = char(0x29);
    // Silence is shown by the good read that follows: a reply to the first write would stand ahead
    // of the expected one and break the comparison.
    QTest::newRow("a bad CRC gets nothing, the next read its reply") << QList<QByteArray>{spoilt, read} << reply;
    QTest::newRow("another station gets nothing")
        << QList<QByteArray>{appendCrc(hex("08 03 00 28 00 01")), read} << reply;
    // An exception sets the top bit of the function code: 41 becomes C1.
    QTest::newRow("an unknown function, exception 01")
        << QList<QByteArray>{appendCrc(hex("07 41 01 02"))} << appendCrc(hex("07 C1 01"));
}

void tst_SimListen::rtuInTheStream()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QByteArray, replies);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, QStringLiteral("tcp")));
    for (const QByteArray &w : writes) {
        send(socket, w);
        // Keeps the writes apart on the wire; replies that come meanwhile stay in the socket until
        // receive reads them.
        QTest::qWait(50);
    }
    QCOMPARE(GetHEXString(receive(socket, int(replies.size()))), GetHEXString(replies));
}

void tst_SimListen::closeMidFrameLeavesNothing()
{
    const QByteArray read = appendCrc(hex("07 03 00 28 00 01"));
    {
        QTcpSocket first;
        QVERIFY(connectTo(first, QStringLiteral("tcp")));
        // Five of the eight bytes. Were they kept for the next client, its request would be
        // appended to a broken frame.
        send(first, read.left(5));
        first.disconnectFromHost();
    }
    QTcpSocket next;
    QVERIFY(connectTo(next, QStringLiteral("tcp")));
    send(next, read);
    QCOMPARE(GetHEXString(receive(next, 7)), GetHEXString(appendCrc(hex("07 03 02 00 D7"))));
}

void tst_SimListen::secondClientWaitsItsTurn()
{
    const QByteArray read = appendCrc(hex("07 03 00 28 00 01"));
    // On the heap so that the first connection can be ended in mid-test.
    auto first = std::make_unique<QTcpSocket>();
    QVERIFY(connectTo(*first, QStringLiteral("tcp")));
    send(*first, read);
    QCOMPARE(receive(*first, 7).size(), 7);

    // The kernel takes the second connection; the simulator serves it only
    // once the first has gone.
    QTcpSocket second;
    QVERIFY(connectTo(second, QStringLiteral("tcp")));
    send(second, read);
    QCOMPARE(receive(second, 7, 300ms), QByteArray());
    first->disconnectFromHost();
    first.reset();
    // The request is not sent again: the one written while waiting is answered once the first
    // client has gone.
    QCOMPARE(GetHEXString(receive(second, 7)), GetHEXString(appendCrc(hex("07 03 02 00 D7"))));
}

void tst_SimListen::gateway_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("atLeastMs"); // the gateway's time-out, where it waits

    // The header's length counts the unit and what follows: 6 for 07 03 00 28 00 01, 5 for the
    // reply 07 03 02 00 D7.
    QTest::newRow("read of channel 1, transaction id echoed")
        << hex("12 34 00 00 00 06 07 03 00 28 00 01") << hex("12 34 00 00 00 05 07 03 02 00 D7") << 0;
    QTest::newRow("unmapped register, the module's exception 02")
        << hex("00 01 00 00 00 06 07 03 00 30 00 01") << hex("00 01 00 00 00 03 07 83 02") << 0;
    QTest::newRow("write of offset 1, echoed")
        << hex("00 02 00 00 00 06 07 06 01 F4 00 00") << hex("00 02 00 00 00 06 07 06 01 F4 00 00") << 0;
    // The reply keeps unit 00 from the request, not the module's own 07.
    QTest::newRow("unit 0 reaches the module, which answers as 7")
        << hex("00 03 00 00 00 06 00 03 00 21 00 01") << hex("00 03 00 00 00 05 00 03 02 3A 7C") << 0;
    QTest::newRow("no module at unit 9: 0B after the time-out")
        << hex("AB CD 00 00 00 06 09 03 00 28 00 01") << hex("AB CD 00 00 00 03 09 83 0B") << 300;
    QTest::newRow("unit 248 is no station: 0A")
        << hex("00 04 00 00 00 06 F8 03 00 28 00 01") << hex("00 04 00 00 00 03 F8 83 0A") << 0;
}

void tst_SimListen::gateway()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, atLeastMs);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, QStringLiteral("modbus-tcp")));
    QElapsedTimer clock;
    clock.start();
    send(socket, request);
    QCOMPARE(GetHEXString(receive(socket, int(reply.size()))), GetHEXString(reply));
    // Only the lower bound is checked, since a busy machine can make any reply later.
    QVERIFY2(clock.elapsed() >= atLeastMs, qPrintable(QString::number(clock.elapsed())));
}

void tst_SimListen::gatewayClosesOnBadHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("thenClose"); // the client closes; else the gateway must

    QTest::newRow("protocol id 1") << hex("00 01 00 01 00 06 07 03 00 28 00 01") << false;
    QTest::newRow("length 65535") << hex("00 01 00 00 FF FF 07 03 00 28 00 01") << false;
    QTest::newRow("length 1, no PDU") << hex("00 01 00 00 00 01 07") << false;
    // Length 255 less the unit byte leaves 254. Only the header is sent, so the gateway has to
    // refuse on the length alone, without waiting for a body.
    QTest::newRow("length 255, over a PDU's 253 bytes") << hex("00 01 00 00 00 FF 07") << false;
    QTest::newRow("a short header, then the client closes") << hex("00 01 00") << true;
    QTest::newRow("half a request, then the client closes") << hex("00 01 00 00 00 06 07 03") << true;
}

void tst_SimListen::gatewayClosesOnBadHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, thenClose);
    {
        QTcpSocket socket;
        QVERIFY(connectTo(socket, QStringLiteral("modbus-tcp")));
        send(socket, bytes);
        if (thenClose) {
            socket.disconnectFromHost();
        } else {
            // The gateway must close by itself and, as the next check shows, without sending
            // anything first.
            QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
            QCOMPARE(socket.readAll(), QByteArray());
        }
    }
    // Still there for the next client.
    QTcpSocket next;
    QVERIFY(connectTo(next, QStringLiteral("modbus-tcp")));
    send(next, hex("00 09 00 00 00 06 07 03 00 28 00 01"));
    QCOMPARE(GetHEXString(receive(next, 11)), GetHEXString(hex("00 09 00 00 00 05 07 03 02 00 D7")));
}

void tst_SimListen::mbpollOverModbusTcp()
{
    // mbpoll, a Modbus TCP client from elsewhere: reference 40 is register
    // 0028, 0-based (-0), one poll (-1).
    QProcess mbpoll;
    mbpoll.setProcessChannelMode(QProcess::MergedChannels);
    mbpoll.start(QStringLiteral("mbpoll"),
                 {"-m", "tcp", "-p", QString::number(m_sim->listenPort(QStringLiteral("modbus-tcp"))), "-a", "7",
                  "-t", "4", "-0", "-1", "-o", "5", "-r", "40", "-c", "2", "127.0.0.1"});
    QVERIFY2(mbpoll.waitForStarted(30000), "mbpoll is not installed (scripts/install-deps installs it)");
    QVERIFY(mbpoll.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(mbpoll.readAll());
    // Registers hold tenths, so 21.5 shows as 215; the trailing \s keeps a longer number such as
    // 2150 from matching.
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("\\[40\\]:\\s+215\\s"))), qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("\\[41\\]:\\s+198\\s"))), qPrintable(out));
}

// Sockets, timers and QProcess need an application object, but no display.
QTEST_GUILESS_MAIN(tst_SimListen)
#include "tst_simlisten.moc"
