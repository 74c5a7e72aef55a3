#include "frame.h"
#include "simlink.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSerialPort>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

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
    void closeAndReopenLeaveNoStaleBytes();
    void cookedSlaveHearsNothing();
    void rateWrittenAppliesAfterReply();

private:
    bool openPort(QSerialPort &port, int rate);
    QByteArray exchange(QSerialPort &port, const QByteArray &request, int replySize);

    std::unique_ptr<SimLink> m_link;
};

static constexpr auto kReplyWait = std::chrono::seconds(10);

static QByteArray hex(const char *text)
{
    return GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "));
}

void tst_SimLink::init()
{
    m_link = std::make_unique<SimLink>(SimEngine::Config{}, SimLink::Options{});
    QString error;
    QVERIFY2(m_link->open(QString(), &error), qPrintable(error));
    m_link->start();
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
QByteArray tst_SimLink::exchange(QSerialPort &port, const QByteArray &request, int replySize)
{
    port.write(request);
    port.waitForBytesWritten(1000);
    QByteArray got;
    QDeadlineTimer deadline(kReplyWait);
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

void tst_SimLink::closeAndReopenLeaveNoStaleBytes()
{
    {
        QSerialPort port;
        QVERIFY(openPort(port, 9600));
        port.write(hex("01 03 00 28 00 01 04 02"));
        QVERIFY(port.waitForBytesWritten(1000));
        QTRY_COMPARE_WITH_TIMEOUT(m_link->repliesSent(), 1, 10000);
        // Closed with the reply unread.
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_link->hangups(), 1, 10000);
    for (int round = 0; round < 3; ++round) {
        QSerialPort port;
        QVERIFY(openPort(port, 9600));
        QCOMPARE(GetHEXString(exchange(port, hex("01 03 00 21 00 01 D4 00"), 7)),
                 QStringLiteral("01 03 02 3A 7C AB 05"));
    }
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

QTEST_GUILESS_MAIN(tst_SimLink)
#include "tst_simlink.moc"
