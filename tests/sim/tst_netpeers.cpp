/*
 * Runs kt60-sim as a real process and talks to its pseudo-terminal over TCP, through ser2net or
 * the Modbus TCP bridge. Each test starts the simulator first, because the peer is given the path
 * that sim.linkPath() returns, and points a client at the peer's port last. ser2net is sent serial
 * frames with their CRC, raw or inside the telnet session that ComPortSession keeps up; the bridge
 * is sent MBAP frames, which carry none. Processes and sockets are locals of each test, so they go
 * in the reverse order of their making.
 */
#include "frame.h"
#include "modbustcpbridge.h"
#include "ser2netprocess.h"
#include "simprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

// An upper bound only: receive(), answer() and data() return as soon as they have what was asked
// for, so the long wait costs time just when a reply is missing.
static constexpr std::chrono::milliseconds kReplyWait = 10s;

// The peers the tool meets on the network, each in front of kt60-sim's
// pseudo-terminal and spoken to end to end: ser2net in raw mode and with
// RFC 2217, and the Modbus TCP bridge.
class tst_NetPeers : public QObject
{
    Q_OBJECT

private slots:
    void ser2netRaw();
    void ser2netRfc2217SetsTheRate();
    void ser2netLeavesTheLineToTheNextUser();
    void bridgeAnswersMbap_data();
    void bridgeAnswersMbap();
    void bridgeFollowsTheModuleByRestarting();
    void mbpollAgainstTheBridge();
};

static QByteArray hex(const char *text)
{
    return GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "));
}

// Collects until size bytes are in, the wait is over or the peer has closed. The result may be
// shorter or longer than size, so callers compare the whole of it and a cut-off reply shows as
// such.
static QByteArray receive(QTcpSocket &socket, int size, std::chrono::milliseconds wait = kReplyWait)
{
    QByteArray got;
    QDeadlineTimer deadline(wait);
    while (got.size() < size && !deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        // Short slices let the loop look at the deadline and the connection again; a slice that
        // brings nothing is no error.
        socket.waitForReadyRead(50);
        got += socket.readAll();
    }
    // Takes what the socket still buffers when the loop ended, or never ran, because the peer had
    // closed.
    return got + socket.readAll();
}

static bool connectTo(QTcpSocket &socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(int(kReplyWait.count()));
}

// The client side of a telnet session with COM-PORT-OPTION (RFC 2217): binary
// both ways, the data's 0xFF doubled, the server's sub-negotiations kept.
class ComPortSession
{
public:
    // Kept as char because it is compared with QByteArray elements: where char is signed, such an
    // element holds -1 for this byte and would never equal the int 0xFF.
    static constexpr char kIac = char(0xFF);
    static constexpr quint8 kComPort = 44;
    static constexpr quint8 kSetBaudRate = 1;
    static constexpr quint8 kSetControl = 5;
    static constexpr quint8 kServerOffset = 100; // a server's answer to command n is n + 100

    bool open(quint16 port) { return connectTo(m_socket, port); }

    // Doubles 0xFF so that the server does not read it as the start of a telnet command: 07 FF 01
    // leaves as 07 FF FF 01.
    void sendData(const QByteArray &bytes)
    {
        QByteArray escaped;
        for (char c : bytes) {
            escaped.append(c);
            if (c == kIac)
                escaped.append(kIac);
        }
        write(escaped);
    }

    // Wraps the value as IAC SB 44 command value IAC SE; 19200 goes out as FF FA 2C 01 00 00 4B 00
    // FF F0. The value is written as it stands, without doubling, so it must hold no 0xFF; the
    // rates and control values used here hold none.
    void sendCommand(quint8 command, const QByteArray &value)
    {
        write(QByteArray(1, kIac) + char(0xFA) + char(kComPort) + char(command) + value + kIac + char(0xF0));
    }

    // The value of the server's answer to command, once it has come.
    std::optional<QByteArray> answer(quint8 command, std::chrono::milliseconds wait = kReplyWait)
    {
        QDeadlineTimer deadline(wait);
        for (;;) {
            // Looks through what is already queued before the deadline is checked, so an answer
            // that came during an earlier pump() is found even with a wait of zero.
            for (qsizetype i = 0; i < m_subs.size(); ++i) {
                const QByteArray sub = m_subs.at(i);
                if (sub.size() >= 2 && quint8(sub.at(0)) == kComPort
                    && quint8(sub.at(1)) == command + kServerOffset) {
                    // Taken out of the queue so that a second command of the same kind waits for
                    // its own answer and not for this old one. Answers to other commands stay
                    // queued.
                    m_subs.removeAt(i);
                    // Drops the option and command bytes: 2C 65 00 00 4B 00 gives 00 00 4B 00.
                    return sub.mid(2);
                }
            }
            if (deadline.hasExpired())
                return std::nullopt;
            pump(50ms);
        }
    }

    // Returns all data collected so far and empties the store, so the next call starts with later
    // bytes. After a time-out the result is short or empty, which is how a test proves silence: it
    // sits out the whole wait.
    QByteArray data(int size, std::chrono::milliseconds wait = kReplyWait)
    {
        QDeadlineTimer deadline(wait);
        while (m_data.size() < size && !deadline.hasExpired())
            pump(50ms);
        QByteArray got = m_data;
        m_data.clear();
        return got;
    }

    // Reads what came and answers the server's option negotiation: binary
    // and suppress-go-ahead both ways, COM-PORT-OPTION offered, the rest refused.
    void pump(std::chrono::milliseconds wait)
    {
        m_socket.waitForReadyRead(int(wait.count()));
        // Appended to what the last call left over, since a telnet sequence may be split between
        // two reads.
        m_in += m_socket.readAll();
        // i moves on only past complete sequences. Each break below leaves it at the 0xFF of an
        // unfinished one, and that tail stays in m_in for the next call.
        qsizetype i = 0;
        while (i < m_in.size()) {
            if (m_in.at(i) != kIac) {
                m_data.append(m_in.at(i++));
                continue;
            }
            // A lone 0xFF at the end says nothing yet: the byte after it decides between data and
            // a command.
            if (i + 1 >= m_in.size())
                break;
            const quint8 verb = quint8(m_in.at(i + 1));
            if (verb == 0xFF) {
                m_data.append(kIac);
                i += 2;
            } else if (verb >= 0xFB && verb <= 0xFE) { // WILL, WONT, DO, DONT
                if (i + 2 >= m_in.size())
                    break;
                negotiate(verb, quint8(m_in.at(i + 2)));
                i += 3;
            } else if (verb == 0xFA) {
                // For FF FA 2C 65 00 00 4B 00 FF F0 at i = 0 the end is found at 8, the six bytes
                // from 2 on are kept, and i goes to 10.
                const qsizetype end = m_in.indexOf(QByteArray(1, kIac) + char(0xF0), i + 2);
                if (end < 0)
                    break;
                m_subs.append(m_in.mid(i + 2, end - i - 2).replace(QByteArray(2, kIac), QByteArray(1, kIac)));
                i = end + 2;
            } else {
                // Other commands are two bytes long and carry nothing the session needs.
                i += 2;
            }
        }
        // Removes what was handled; without this the next call would parse the same bytes again.
        m_in.remove(0, i);
    }

    // Offers COM-PORT-OPTION and gives the server's opening requests a moment to arrive. Any that
    // come later are answered too, because data() and answer() also go through pump(). Call it
    // after open() and before the first command.
    void start()
    {
        write(QByteArray(1, kIac) + char(0xFB) + char(kComPort));
        pump(200ms);
    }

private:
    void write(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        // No event loop runs while a test function waits, so the buffered bytes are pushed out
        // here.
        m_socket.waitForBytesWritten(1000);
    }

    // Agrees to options 0 and 3 in both directions, and to 44 only when the server asks this side
    // to use it (DO). WONT and DONT leave answer at 0 and get no reply.
    void negotiate(quint8 verb, quint8 option)
    {
        const bool wanted = option == 0 || option == 3 || (option == kComPort && verb == 0xFD);
        quint8 answer = 0;
        if (verb == 0xFB) // WILL
            answer = wanted ? 0xFD : 0xFE;
        else if (verb == 0xFD) // DO
            answer = wanted ? 0xFB : 0xFC;
        // The same answer goes out once at most, so two sides confirming each other cannot go on
        // for ever. The offer made in start() is not noted here, so the server's DO 44 still gets
        // one WILL 44.
        if (answer != 0 && !m_answered.contains(QByteArray(1, char(answer)) + char(option))) {
            m_answered.append(QByteArray(1, char(answer)) + char(option));
            write(QByteArray(1, kIac) + char(answer) + char(option));
        }
    }

    QTcpSocket m_socket;
    // Bytes not parsed yet; between calls of pump() it is empty or starts with an unfinished
    // sequence.
    QByteArray m_in;
    QByteArray m_data;
    // Sub-negotiations without their IAC SB and IAC SE, doubled 0xFF undone, in order of arrival
    // until answer() takes them.
    QList<QByteArray> m_subs;
    // Verb and option of each answer sent, as two-byte strings.
    QList<QByteArray> m_answered;
};

// Four bytes, highest first, as the baud rate command carries them: 19200 is 0x4B00 and becomes 00
// 00 4B 00.
static QByteArray rateValue(quint32 rate)
{
    QByteArray v;
    for (int shift = 24; shift >= 0; shift -= 8)
        v.append(char((rate >> shift) & 0xFF));
    return v;
}

void tst_NetPeers::ser2netRaw()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "7", "-v"}), qPrintable(sim.error()));
    Ser2NetProcess ser2net;
    QVERIFY2(ser2net.start(sim.linkPath(), Ser2NetProcess::Mode::Raw, 9600), qPrintable(ser2net.error()));
    QTcpSocket socket;
    QVERIFY(connectTo(socket, ser2net.port()));
    // 0x3A7C, the hardware id; the 0xFF-free reply shows the bytes untouched.
    socket.write(appendCrc(hex("07 03 00 21 00 01")));
    QCOMPARE(GetHEXString(receive(socket, 7)), GetHEXString(appendCrc(hex("07 03 02 3A 7C"))));
    if (QTest::currentTestFailed())
        qWarning("ser2net:\n%s\nkt60-sim:\n%s", qPrintable(ser2net.log()), qPrintable(sim.log()));
}

void tst_NetPeers::ser2netRfc2217SetsTheRate()
{
    SimProcess sim;
    // The module runs at 19200 while ser2net opens the line at 9600, so the first read has to fail
    // before the rate command can be seen to work.
    QVERIFY2(sim.start({"--address", "7", "--baud", "19200", "-v"}), qPrintable(sim.error()));
    Ser2NetProcess ser2net;
    QVERIFY2(ser2net.start(sim.linkPath(), Ser2NetProcess::Mode::Rfc2217, 9600), qPrintable(ser2net.error()));
    ComPortSession session;
    QVERIFY(session.open(ser2net.port()));
    session.start();
    const QByteArray read = appendCrc(hex("07 03 00 28 00 01"));
    // 00 EB is 235, channel 1 at 23.5 in tenths.
    const QByteArray reply = appendCrc(hex("07 03 02 00 EB"));

    // At ser2net's 9600 the module at 19200 hears nothing.
    session.sendData(read);
    QCOMPARE(session.data(7, 500ms), QByteArray());

    session.sendCommand(ComPortSession::kSetBaudRate, rateValue(19200));
    // Waiting for the answer keeps the next read from going out while the line is still at the old
    // rate.
    const std::optional<QByteArray> rate = session.answer(ComPortSession::kSetBaudRate);
    QVERIFY2(rate.has_value(), qPrintable(ser2net.log()));
    QCOMPARE(GetHEXString(*rate), GetHEXString(rateValue(19200)));
    // DTR and RTS on: ser2net takes them in front of a pseudo-terminal
    // without an answer, and the session goes on.
    session.sendCommand(ComPortSession::kSetControl, QByteArray(1, char(8)));
    session.sendCommand(ComPortSession::kSetControl, QByteArray(1, char(11)));
    session.sendData(read);
    QCOMPARE(GetHEXString(session.data(7)), GetHEXString(reply));

    // The module moves to 9600 (index 5) after its echo; the session follows.
    const QByteArray move = appendCrc(hex("07 06 00 03 00 05"));
    session.sendData(move);
    QCOMPARE(GetHEXString(session.data(8)), GetHEXString(move));
    session.sendCommand(ComPortSession::kSetBaudRate, rateValue(9600));
    QVERIFY(session.answer(ComPortSession::kSetBaudRate).has_value());
    session.sendData(read);
    QCOMPARE(GetHEXString(session.data(7)), GetHEXString(reply));
    if (QTest::currentTestFailed())
        qWarning("ser2net:\n%s\nkt60-sim:\n%s", qPrintable(ser2net.log()), qPrintable(sim.log()));
}

// The rate set on the device, as its next user sees it; 0 when it cannot be read.
static speed_t deviceSpeed(const QString &device, std::optional<speed_t> set = std::nullopt)
{
    // O_NOCTTY keeps the device from becoming the controlling terminal, O_NONBLOCK keeps the open
    // from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    termios t{};
    speed_t speed = 0;
    if (tcgetattr(fd, &t) == 0) {
        if (set) {
            cfsetispeed(&t, *set);
            cfsetospeed(&t, *set);
            tcsetattr(fd, TCSANOW, &t);
            // Read back, so that the result is the rate the device took and not the one asked for.
            tcgetattr(fd, &t);
        }
        speed = cfgetospeed(&t);
    }
    ::close(fd);
    return speed;
}

// ser2net sets the line back as it found it once it has closed the device,
// some milliseconds after its client went: the next user of the device, who
// comes once deviceReleased() has said so, keeps the line it set.
void tst_NetPeers::ser2netLeavesTheLineToTheNextUser()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    Ser2NetProcess ser2net;
    QVERIFY2(ser2net.start(sim.linkPath(), Ser2NetProcess::Mode::Raw, 19200), qPrintable(ser2net.error()));
    {
        // The block ends the client's connection; only then has ser2net a reason to close the
        // device.
        QTcpSocket socket;
        QVERIFY(connectTo(socket, ser2net.port()));
        // Answered at ser2net's rate or not: the device is open once bytes go.
        socket.write(appendCrc(hex("01 03 00 21 00 01")));
        receive(socket, 7, 500ms);
    }
    QVERIFY(ser2net.deviceReleased());
    // 4800 differs from ser2net's 19200, so a late restore of the line would show in the second
    // look.
    QCOMPARE(deviceSpeed(sim.linkPath(), B4800), speed_t(B4800));
    // ser2net's own close, were it still to come, would have come by now.
    QTest::qWait(300);
    QCOMPARE(deviceSpeed(sim.linkPath()), speed_t(B4800));
}

void tst_NetPeers::bridgeAnswersMbap_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    // MBAP: transaction, protocol 0, length, then unit and request. The reply's length 7 counts
    // unit, function, byte count and four data bytes; 00 EB and 00 C6 are 23.5 and 19.8.
    QTest::newRow("read of both channels") << hex("01 02 00 00 00 06 07 03 00 28 00 02")
                                           << hex("01 02 00 00 00 07 07 03 04 00 EB 00 C6");
    QTest::newRow("the module's exception passed on") << hex("00 07 00 00 00 06 07 03 00 30 00 01")
                                                      << hex("00 07 00 00 00 03 07 83 02");
    // 83 is function 03 with its top bit set, the mark of an exception; 0B comes from the bridge,
    // as no module is there to answer.
    QTest::newRow("no module at unit 9: 0B") << hex("00 08 00 00 00 06 09 03 00 28 00 01")
                                             << hex("00 08 00 00 00 03 09 83 0B");
}

void tst_NetPeers::bridgeAnswersMbap()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "7"}), qPrintable(sim.error()));
    ModbusTcpBridge bridge;
    ModbusTcpBridge::Line line;
    line.timeout = 300ms;
    QVERIFY2(bridge.start(sim.linkPath(), line), qPrintable(bridge.error()));
    QTcpSocket socket;
    QVERIFY(connectTo(socket, bridge.port()));
    socket.write(request);
    QCOMPARE(GetHEXString(receive(socket, int(reply.size()))), GetHEXString(reply));
}

void tst_NetPeers::bridgeFollowsTheModuleByRestarting()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "7"}), qPrintable(sim.error()));
    ModbusTcpBridge bridge;
    ModbusTcpBridge::Line line;
    line.timeout = 300ms;
    QVERIFY2(bridge.start(sim.linkPath(), line), qPrintable(bridge.error()));
    const quint16 port = bridge.port();
    const QByteArray read = hex("00 01 00 00 00 06 07 03 00 28 00 01");
    const QByteArray reply = hex("00 01 00 00 00 05 07 03 02 00 EB");
    {
        QTcpSocket socket;
        QVERIFY(connectTo(socket, port));
        // Rate index 6, 19200: echoed at 9600, then the module has moved.
        const QByteArray move = hex("00 02 00 00 00 06 07 06 00 03 00 06");
        socket.write(move);
        QCOMPARE(GetHEXString(receive(socket, 12)), GetHEXString(move));
        socket.write(read);
        // The bridge still speaks 9600 and the module now listens at 19200, so the read meets
        // silence and comes back as exception 0B.
        QCOMPARE(GetHEXString(receive(socket, 9)), GetHEXString(hex("00 01 00 00 00 03 07 83 0B")));
    }
    QVERIFY2(bridge.restart(19200), qPrintable(bridge.error()));
    // The port has to survive the restart, or clients would have to be told a new one.
    QCOMPARE(bridge.port(), port);
    QCOMPARE(bridge.line().rate, 19200);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));
    socket.write(read);
    QCOMPARE(GetHEXString(receive(socket, 11)), GetHEXString(reply));
}

void tst_NetPeers::mbpollAgainstTheBridge()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--address", "7", "--ch2", "-3.2"}), qPrintable(sim.error()));
    ModbusTcpBridge bridge;
    QVERIFY2(bridge.start(sim.linkPath()), qPrintable(bridge.error()));
    QProcess mbpoll;
    mbpoll.setProcessChannelMode(QProcess::MergedChannels);
    // -0 makes references count from 0, so -r 40 is register 28 hex, where channel 1 is; -t 4 asks
    // for holding registers, -c 2 for both channels and -1 for a single poll.
    mbpoll.start(QStringLiteral("mbpoll"), {"-m", "tcp", "-p", QString::number(bridge.port()), "-a", "7", "-t", "4",
                                            "-0", "-1", "-o", "5", "-r", "40", "-c", "2", "127.0.0.1"});
    QVERIFY2(mbpoll.waitForStarted(30000), "mbpoll is not installed (scripts/install-deps installs it)");
    QVERIFY(mbpoll.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(mbpoll.readAll());
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("\\[40\\]:\\s+235\\s"))), qPrintable(out));
    // -3.2 is -32 in tenths, which in 16 bits is 65536 - 32 = 65504; mbpoll prints the signed
    // value beside it.
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("\\[41\\]:\\s+65504 \\(-32\\)"))), qPrintable(out));
}

QTEST_GUILESS_MAIN(tst_NetPeers)
#include "tst_netpeers.moc"
