#include "frame.h"
#include "simfaults.h"
#include "simlink.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

static constexpr std::chrono::milliseconds kReplyWait = std::chrono::seconds(10);
// Long for a reply that comes in milliseconds, short enough that many lost
// ones still end the test soon.
static constexpr std::chrono::milliseconds kCycleWait = std::chrono::seconds(3);

// The simulated module over a real pseudo-terminal, opened as the tool opens a
// serial port.
class tst_SimLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answersAtItsRate();
    void silentAtAnotherRate();
    void closeAndReopenLeaveNoStaleBytes_data();
    void closeAndReopenLeaveNoStaleBytes();
    void requestRightAfterReopenIsHeard_data();
    void requestRightAfterReopenIsHeard();
    void cookedSlaveHearsNothing();
    void rateWrittenAppliesAfterReply();
    void stopBitsOnceTheyMatter_data();
    void stopBitsOnceTheyMatter();
    void stopBitsWrittenApplyAfterReply();
    void heldBackReplies_data();
    void heldBackReplies();
    void severalModulesOnOneLine();
    void faultMixFollowsTheSeed();
    void longFramesGetOneAnswer_data();
    void longFramesGetOneAnswer();
    void longFrameLoggedShort_data();
    void longFrameLoggedShort();

private:
    bool restart(const SimLink::Options &options,
                 const QList<SimEngine::Config> &modules = {SimEngine::Config{}});
    bool openPort(QSerialPort &port, int rate);
    // Sends request and waits until the line has heard or ignored it.
    void sendUnanswered(QSerialPort &port, const QByteArray &request);
    QByteArray exchange(QSerialPort &port, const QByteArray &request, int replySize,
                        std::chrono::milliseconds wait = kReplyWait);

    std::unique_ptr<SimLink> m_link;
};

static QByteArray hex(const char *text)
{
    return GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "));
}

void tst_SimLink::init()
{
    QVERIFY(restart(SimLink::Options{}));
}

bool tst_SimLink::restart(const SimLink::Options &options, const QList<SimEngine::Config> &modules)
{
    m_link = std::make_unique<SimLink>(modules, options);
    QString error;
    if (!m_link->open(QString(), &error)) {
        qWarning("no pseudo-terminal: %s", qPrintable(error));
        return false;
    }
    m_link->start();
    return true;
}

void tst_SimLink::cleanup()
{
    m_link.reset();
}

bool tst_SimLink::openPort(QSerialPort &port, int rate)
{
    port.setPortName(m_link->slavePath());
    port.setBaudRate(rate);
    return port.open(QIODevice::ReadWrite);
}

// Sends request and gathers what comes back until replySize bytes are in or
// the generous deadline passes.
QByteArray tst_SimLink::exchange(QSerialPort &port, const QByteArray &request, int replySize,
                                 std::chrono::milliseconds wait)
{
    port.write(request);
    port.waitForBytesWritten(1000);
    QByteArray got;
    QDeadlineTimer deadline(wait);
    while (got.size() < replySize && !deadline.hasExpired()) {
        port.waitForReadyRead(50);
        got += port.readAll();
    }
    return got;
}

void tst_SimLink::answersAtItsRate()
{
    QSerialPort port;
    QVERIFY(openPort(port, 9600));
    QCOMPARE(GetHEXString(exchange(port, hex("01 03 00 28 00 01 04 02"), 7)),
             QStringLiteral("01 03 02 00 EB F8 0B"));
}

void tst_SimLink::silentAtAnotherRate()
{
    QSerialPort port;
    QVERIFY(openPort(port, 19200));
    port.write(hex("01 03 00 28 00 01 04 02"));
    QVERIFY(port.waitForBytesWritten(1000));
    QTRY_VERIFY_WITH_TIMEOUT(m_link->bytesIgnored() >= 8, 10000);
    // Once the line is at the module's rate, the only reply is to the second
    // request: the first was never heard.
    QVERIFY(port.setBaudRate(9600));
    const QByteArray got = exchange(port, hex("01 03 00 21 00 01 D4 00"), 7);
    QCOMPARE(GetHEXString(got), QStringLiteral("01 03 02 3A 7C AB 05"));
    QCOMPARE(m_link->repliesSent(), 1);
}

void tst_SimLink::closeAndReopenLeaveNoStaleBytes_data()
{
    QTest::addColumn<bool>("answered");

    QTest::newRow("closed with the reply unread") << true;
    QTest::newRow("closed right after the request") << false;
}

void tst_SimLink::closeAndReopenLeaveNoStaleBytes()
{
    QFETCH(bool, answered);
    {
        QSerialPort port;
        QVERIFY(openPort(port, 9600));
        port.write(hex("01 03 00 28 00 01 04 02"));
        QVERIFY(port.waitForBytesWritten(1000));
        if (answered)
            QTRY_COMPARE_WITH_TIMEOUT(m_link->repliesSent(), 1, 10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_link->hangups(), 1, 10000);
    const int before = m_link->repliesSent();
    // Neither the old reply nor an answer to the old request reaches the
    // next user: each gets only the answer to its own.
    for (int round = 0; round < 3; ++round) {
        QSerialPort port;
        QVERIFY(openPort(port, 9600));
        QCOMPARE(GetHEXString(exchange(port, hex("01 03 00 21 00 01 D4 00"), 7)),
                 QStringLiteral("01 03 02 3A 7C AB 05"));
        QVERIFY(!port.waitForReadyRead(50));
    }
    QCOMPARE(m_link->repliesSent(), before + 3);
}

// A bare descriptor in raw mode at 9600: reopened and written to faster than
// QSerialPort does.
static QByteArray bareExchange(const QString &path, const QByteArray &request, int replySize)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
    QByteArray got;
    if (::write(fd, request.constData(), size_t(request.size())) == ssize_t(request.size())) {
        QDeadlineTimer deadline(kCycleWait);
        while (got.size() < replySize && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
            char buf[64];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, qsizetype(n));
        }
    }
    ::close(fd);
    return got;
}

void tst_SimLink::requestRightAfterReopenIsHeard_data()
{
    QTest::addColumn<bool>("bare");

    QTest::newRow("QSerialPort") << false;
    QTest::newRow("bare descriptor") << true;
}

void tst_SimLink::requestRightAfterReopenIsHeard()
{
    // Every follow step closes the port, opens it again and asks at once; a
    // request that comes while the module still deals with the hang-up is
    // the new user's, not the old one's, and gets its answer.
    QFETCH(bool, bare);
    constexpr int kCycles = 200;
    const QByteArray requests[2] = {hex("01 03 00 28 00 01 04 02"), hex("01 03 00 21 00 01 D4 00")};
    const QString replies[2] = {QStringLiteral("01 03 02 00 EB F8 0B"), QStringLiteral("01 03 02 3A 7C AB 05")};
    // A few lost requests show the fault; waiting out every one would not.
    constexpr int kEnough = 5;
    QStringList unanswered;
    for (int cycle = 0; cycle < kCycles && unanswered.size() < kEnough; ++cycle) {
        const QByteArray &request = requests[cycle % 2];
        QString got;
        if (bare) {
            got = GetHEXString(bareExchange(m_link->slavePath(), request, 7));
        } else {
            QSerialPort port;
            QVERIFY(openPort(port, 9600));
            got = GetHEXString(exchange(port, request, 7, kCycleWait));
        }
        if (got != replies[cycle % 2])
            unanswered << QStringLiteral("%1: '%2'").arg(cycle).arg(got);
    }
    QVERIFY2(unanswered.isEmpty(), qPrintable(QStringLiteral("unanswered of %1 cycles: %2")
                                                  .arg(kCycles)
                                                  .arg(unanswered.join(QStringLiteral(", ")))));
    QCOMPARE(m_link->repliesSent(), kCycles);
}

void tst_SimLink::cookedSlaveHearsNothing()
{
    // A freshly opened terminal is cooked and echoes: whatever the module
    // wrote would come back to it, so it must neither answer nor listen.
    const int fd = ::open(QFile::encodeName(m_link->slavePath()).constData(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    const QByteArray request = hex("01 03 00 28 00 01 04 02");
    QCOMPARE(::write(fd, request.constData(), size_t(request.size())), ssize_t(request.size()));
    QTRY_VERIFY_WITH_TIMEOUT(m_link->bytesIgnored() >= 8, 10000);
    ::close(fd);
    QCOMPARE(m_link->framesHeard(), 0);
    QCOMPARE(m_link->repliesSent(), 0);

    QSerialPort port;
    QVERIFY(openPort(port, 9600));
    QCOMPARE(GetHEXString(exchange(port, hex("01 03 00 28 00 01 04 02"), 7)),
             QStringLiteral("01 03 02 00 EB F8 0B"));
    QCOMPARE(m_link->framesHeard(), 1);
}

void tst_SimLink::rateWrittenAppliesAfterReply()
{
    QSerialPort port;
    QVERIFY(openPort(port, 9600));
    // The echo of the rate write still comes at 9600.
    QCOMPARE(GetHEXString(exchange(port, hex("01 06 00 03 00 06 F9 C8"), 8)),
             QStringLiteral("01 06 00 03 00 06 F9 C8"));
    QVERIFY(port.setBaudRate(19200));
    QCOMPARE(GetHEXString(exchange(port, hex("01 03 00 03 00 01 74 0A"), 7)),
             QStringLiteral("01 03 02 00 06 38 46"));
}

void tst_SimLink::sendUnanswered(QSerialPort &port, const QByteArray &request)
{
    const int ignored = m_link->bytesIgnored();
    port.write(request);
    QVERIFY(port.waitForBytesWritten(1000));
    QTRY_VERIFY_WITH_TIMEOUT(m_link->bytesIgnored() >= ignored + request.size(), 10000);
}

void tst_SimLink::stopBitsOnceTheyMatter_data()
{
    QTest::addColumn<bool>("matter");
    QTest::addColumn<int>("stopIndex"); // the module's: 0 "1.0", 1 "1.5", 2 "2.0"
    QTest::addColumn<bool>("twoStops"); // the line's
    QTest::addColumn<bool>("answers");

    QTest::newRow("not asked for: a 1-stop module hears a 2-stop line") << false << 0 << true << true;
    QTest::newRow("not asked for: a 2-stop module hears a 1-stop line") << false << 2 << false << true;
    QTest::newRow("1 on a 1-stop line") << true << 0 << false << true;
    QTest::newRow("1 on a 2-stop line") << true << 0 << true << false;
    QTest::newRow("2 on a 1-stop line") << true << 2 << false << false;
    QTest::newRow("2 on a 2-stop line") << true << 2 << true << true;
    QTest::newRow("1.5 met with two") << true << 1 << true << true;
    QTest::newRow("1.5 on a 1-stop line") << true << 1 << false << false;
}

// The slave's stop bits reach the master of a pseudo-terminal (unlike its
// parity), so the module can hold the line to its own.
void tst_SimLink::stopBitsOnceTheyMatter()
{
    QFETCH(bool, matter);
    QFETCH(int, stopIndex);
    QFETCH(bool, twoStops);
    QFETCH(bool, answers);
    SimLink::Options options;
    options.stopBitsMatter = matter;
    // What the line heard and ignored, for a failure's output.
    options.verbose = true;
    SimEngine::Config module;
    module.stopIndex = stopIndex;
    QVERIFY(restart(options, {module}));

    QSerialPort port;
    QVERIFY(openPort(port, 9600));
    QVERIFY(port.setStopBits(twoStops ? QSerialPort::TwoStop : QSerialPort::OneStop));
    const QByteArray request = hex("01 03 00 28 00 01 04 02");
    if (answers) {
        QCOMPARE(GetHEXString(exchange(port, request, 7)), QStringLiteral("01 03 02 00 EB F8 0B"));
        return;
    }
    sendUnanswered(port, request);
    QCOMPARE(m_link->framesHeard(), 0);
    // At the module's own stop bits the next request is heard.
    QVERIFY(port.setStopBits(twoStops ? QSerialPort::OneStop : QSerialPort::TwoStop));
    QCOMPARE(GetHEXString(exchange(port, request, 7)), QStringLiteral("01 03 02 00 EB F8 0B"));
    QCOMPARE(m_link->repliesSent(), 1);
}

void tst_SimLink::stopBitsWrittenApplyAfterReply()
{
    SimLink::Options options;
    options.stopBitsMatter = true;
    QVERIFY(restart(options));
    QSerialPort port;
    QVERIFY(openPort(port, 9600));
    // Stop bits 2.0 into register 0008: the echo still comes at one stop bit.
    const QByteArray write = CompleteRequest(QStringLiteral("01 06 00 08 00 02"));
    QCOMPARE(exchange(port, write, 8), write);
    const QByteArray read = CompleteRequest(QStringLiteral("01 03 00 08 00 01"));
    sendUnanswered(port, read);
    QVERIFY(port.setStopBits(QSerialPort::TwoStop));
    QCOMPARE(GetHEXString(exchange(port, read, 7)).left(14), QStringLiteral("01 03 02 00 02"));
}

void tst_SimLink::heldBackReplies_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("latePercent");
    QTest::addColumn<int>("lateMinMs");
    QTest::addColumn<int>("lateMaxMs");

    QTest::newRow("delay 400 ms") << 400 << 0 << 0 << 0;
    QTest::newRow("every reply late by 300 to 500 ms") << 0 << 100 << 300 << 500;
    QTest::newRow("delay 200 ms and late by 200 ms") << 200 << 100 << 200 << 200;
}

void tst_SimLink::heldBackReplies()
{
    QFETCH(int, delayMs);
    QFETCH(int, latePercent);
    QFETCH(int, lateMinMs);
    QFETCH(int, lateMaxMs);

    SimLink::Options options;
    options.delay = std::chrono::milliseconds(delayMs);
    options.latePercent = latePercent;
    options.lateMin = std::chrono::milliseconds(lateMinMs);
    options.lateMax = std::chrono::milliseconds(lateMaxMs);
    QVERIFY(restart(options));
    QSerialPort port;
    QVERIFY(openPort(port, 9600));
    // Only the earliest time is certain on a busy machine: the reply never
    // comes before the delay and the shortest hold have passed.
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer sent;
        sent.start();
        QCOMPARE(GetHEXString(exchange(port, hex("01 03 00 28 00 01 04 02"), 7)),
                 QStringLiteral("01 03 02 00 EB F8 0B"));
        QVERIFY2(sent.elapsed() >= delayMs + lateMinMs, qPrintable(QString::number(sent.elapsed())));
    }
}

void tst_SimLink::severalModulesOnOneLine()
{
    SimEngine::Config second;
    second.address = 17;
    second.ch1Tenths = 255;
    QVERIFY(restart(SimLink::Options{}, {SimEngine::Config{}, second}));
    QSerialPort port;
    QVERIFY(openPort(port, 9600));
    QCOMPARE(GetHEXString(exchange(port, hex("11 03 00 28 00 01 06 92"), 7)),
             QStringLiteral("11 03 02 00 FF 39 C7"));
    QCOMPARE(GetHEXString(exchange(port, hex("01 03 00 28 00 01 04 02"), 7)),
             QStringLiteral("01 03 02 00 EB F8 0B"));
    // Both answer address 0 at once: 01 03 02 00 EB F8 0B and
    // 11 03 02 00 FF 39 C7 ANDed.
    QCOMPARE(GetHEXString(exchange(port, hex("00 03 00 28 00 01 05 D3"), 7)),
             QStringLiteral("01 03 02 00 EB 38 03"));
    QCOMPARE(m_link->repliesSent(), 3);
}

void tst_SimLink::faultMixFollowsTheSeed()
{
    // Every fault at once. Which replies are dropped, spoilt or late is what
    // the dice of the seed say, whatever the noise did meanwhile; and the
    // bytes that are no reply are the seed's noise, in order.
    SimLink::Options options;
    options.dropPercent = 30;
    options.badCrcPercent = 30;
    options.latePercent = 50;
    options.lateMin = std::chrono::milliseconds(50);
    options.lateMax = std::chrono::milliseconds(150);
    options.splitGap = std::chrono::milliseconds(20);
    options.noiseEvery = std::chrono::milliseconds(30);
    options.seed = 11;
    QVERIFY(restart(options));
    SimFaults fates({options.dropPercent, options.badCrcPercent, options.latePercent, options.lateMin,
                     options.lateMax, options.seed});
    QSerialPort port;
    QVERIFY(openPort(port, 9600));

    const QByteArray read = hex("01 03 00 28 00 01 04 02");
    const QByteArray reply = hex("01 03 02 00 EB F8 0B");
    QByteArray spoilt = reply;
    spoilt[6] = char(0x0B ^ 0x5A);
    QByteArray line;     // all that came
    QByteArray noise;    // all that came but the replies
    int kinds[3] = {};   // dropped, spoilt, late
    for (int i = 0; i < 12; ++i) {
        const SimFaults::Fate fate = fates.next();
        QElapsedTimer sent;
        sent.start();
        port.write(read);
        QVERIFY(port.waitForBytesWritten(1000));
        if (fate.drop) {
            ++kinds[0];
            QTRY_COMPARE_WITH_TIMEOUT(m_link->framesHeard(), i + 1, 10000);
            continue;
        }
        kinds[1] += fate.badCrc;
        kinds[2] += fate.late.count() > 0;
        const QByteArray expected = fate.badCrc ? spoilt : reply;
        QByteArray got;
        QDeadlineTimer deadline(kReplyWait);
        while (!got.contains(expected) && !deadline.hasExpired()) {
            port.waitForReadyRead(50);
            got += port.readAll();
        }
        QVERIFY2(got.contains(expected), qPrintable(QStringLiteral("reply %1: %2").arg(i).arg(GetHEXString(got))));
        QVERIFY(sent.elapsed() >= fate.late.count());
        const qsizetype at = got.indexOf(expected);
        noise += got.left(at);
        noise += got.mid(at + expected.size());
        line += got;
    }
    // The mix has each fault in it at least once.
    QVERIFY(kinds[0] > 0 && kinds[1] > 0 && kinds[2] > 0);
    QCOMPARE(m_link->repliesSent(), 12 - kinds[0]);
    QVERIFY2(noise.size() >= 3, qPrintable(GetHEXString(line)));
    SimDice noiseDice(options.seed, SimDice::kNoiseBytes);
    QByteArray seedNoise;
    for (qsizetype i = 0; i < noise.size(); ++i)
        seedNoise.append(noiseDice.byte());
    QCOMPARE(GetHEXString(noise), GetHEXString(seedNoise));
}

void tst_SimLink::longFramesGetOneAnswer_data()
{
    // Frames with a right CRC: up to 256 bytes the module takes them (and
    // refuses what they ask), beyond that it answers nothing at all, also
    // when the frame reaches it in several reads.
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("answer");

    QByteArray write123 = hex("01 10 01 F4 00 7B F6");
    write123.append(QByteArray(246, '\0'));
    QTest::newRow("255-byte write of 123 registers") << appendCrc(write123) << hex("01 90 02 CD C1");
    QTest::newRow("256 bytes of function 2B") << appendCrc(hex("01 2B") + QByteArray(252, '\x11'))
                                              << hex("01 AB 01 9E F0");
    QTest::newRow("257 bytes of function 2B") << appendCrc(hex("01 2B") + QByteArray(253, '\x11')) << QByteArray();
    QTest::newRow("3000 bytes of function 2B") << appendCrc(hex("01 2B") + QByteArray(2996, '\x11'))
                                               << QByteArray();
}

void tst_SimLink::longFramesGetOneAnswer()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, answer);

    QSerialPort port;
    QVERIFY(openPort(port, 9600));
    port.write(frame);
    QVERIFY(port.waitForBytesWritten(1000));
    QTRY_COMPARE_WITH_TIMEOUT(m_link->framesHeard(), 1, 10000);
    // A read after it shows that the long frame ended where it did and that
    // the module still listens; its reply follows whatever the frame got.
    const QByteArray read = hex("01 03 00 28 00 01 04 02");
    const QByteArray readReply = hex("01 03 02 00 EB F8 0B");
    const QByteArray got = exchange(port, read, int(answer.size() + readReply.size()));
    QCOMPARE(GetHEXString(got), GetHEXString(answer + readReply));
    QCOMPARE(m_link->framesHeard(), 2);
}

void tst_SimLink::longFrameLoggedShort_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("8 bytes in full") << hex("01 03 00 28 00 01 04 02") << qint64(0)
                                     << QByteArray("01 03 00 28 00 01 04 02");
    QTest::newRow("64 bytes in full") << QByteArray(64, '\xAA') << qint64(0)
                                      << GetHEXString(QByteArray(64, '\xAA')).toLatin1();
    QTest::newRow("65 bytes shortened") << QByteArray(65, '\xAA') << qint64(0)
                                        << GetHEXString(QByteArray(32, '\xAA')).toLatin1()
                                               + " (+33 more, 65 bytes)";
    QTest::newRow("head of a 1 MB frame") << QByteArray(256, '\x01') << qint64(1 << 20)
                                          << GetHEXString(QByteArray(32, '\x01')).toLatin1()
                                                 + " (+1048544 more, 1048576 bytes)";
}

void tst_SimLink::longFrameLoggedShort()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, length);
    QFETCH(QByteArray, shown);
    QCOMPARE(SimLink::logText(bytes, length), shown);
}

QTEST_GUILESS_MAIN(tst_SimLink)
#include "tst_simlink.moc"
