/*
 * Runs the real serial layer and the port object on top of it against pseudo-terminals, with the
 * test acting as the device at the master end. A test puts the slave's path into KT60_PORTS, opens
 * it by its place in that list, and then compares what passes between the two ends. Unlike the
 * tests with the fake library, most of these depend on real time and a running event loop, so
 * results are awaited with generous limits. Paths that are not serial lines, a device that
 * disappears and a port closed from its own notification are covered as well.
 */
#include "ccomm.h"
#include "portmap.h"
#include "qtserialio.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The Qt Serial Port layer against pseudo-terminals the test opens itself:
// the slave is the port, the master plays the device on the line.
namespace {

// Owns the master descriptor, and copying is deleted because two objects would close the same one.
// The slave is kept as a path and is never opened here; opening it is the job of the layer under
// test.
class Pty
{
public:
    Pty()
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // On failure the slave path stays empty, so isValid() reports it, and the destructor still
        // closes a master that was opened.
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        // ptsname returns a static buffer that a later call may overwrite, so the name is copied
        // at once.
        const char *name = ::ptsname(m_master);
        if (name)
            m_slave = QString::fromLocal8Bit(name);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { close(); }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool isValid() const { return m_master >= 0 && !m_slave.isEmpty(); }
    QString slave() const { return m_slave; }
    void close()
    {
        if (m_master >= 0)
            ::close(m_master);
        // Resetting the descriptor lets a test hang up early: the destructor then finds -1 and
        // does not close a number that may have been reused.
        m_master = -1;
    }
    // Everything the slave side has written so far.
    QByteArray readAll()
    {
        QByteArray out;
        char buf[256];
        for (;;) {
            // The master is non-blocking, so an empty line ends the loop with an error instead of
            // stalling the test.
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, int(n));
        }
        return out;
    }
    bool write(const QByteArray &bytes)
    {
        // True only if the whole array went out in one call; a partial write counts as a failure.
        return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // On Linux a query on the master returns the settings made on the slave, which lets
    // configure() see what the layer applied.
    bool lineSettings(termios &tio) const { return ::tcgetattr(m_master, &tio) == 0; }

private:
    int m_master = -1;
    QString m_slave;
};

// The position in the list is the port number, counted from 1, and an empty entry leaves a gap:
// {"", path} makes path port 2.
void usePorts(const QStringList &paths)
{
    qputenv("KT60_PORTS", paths.join(QLatin1Char(',')).toLocal8Bit());
}

} // namespace

class TestQtSerialIo : public QObject
{
    Q_OBJECT

private slots:
    // The variable belongs to the whole process, so it is cleared before each test function and
    // data row to keep one mapping from leaking into the next.
    void init() { qunsetenv("KT60_PORTS"); }
    void cleanupTestCase() { qunsetenv("KT60_PORTS"); }

    void portMapFromEnvironment()
    {
        usePorts({"/dev/pts/3", "", "/dev/pts/7"});
        QCOMPARE(PortMap::devicePath(1), QString("/dev/pts/3"));
        QCOMPARE(PortMap::devicePath(2), QString());
        QCOMPARE(PortMap::devicePath(3), QString("/dev/pts/7"));
        QCOMPARE(PortMap::devicePath(4), QString());
        QCOMPARE(PortMap::devicePath(0), QString());
        // Read afresh on every call.
        usePorts({"/dev/ttyS9"});
        QCOMPARE(PortMap::devicePath(1), QString("/dev/ttyS9"));
    }

    void defaultOrder()
    {
        const QStringList found{"/dev/ttyS1",  "/dev/ttyACM0", "/dev/ttyS0",   "/dev/ttyUSB10",
                                "/dev/ttyAMA0", "/dev/ttyUSB2", "/dev/ttyS10", "/dev/ttyUSB0"};
        // Ordered by kind first, USB, ACM, AMA, then S, and by number within a kind. Comparing the
        // names as text would put ttyUSB10 before ttyUSB2.
        QCOMPARE(PortMap::orderedDevices(found),
                 (QStringList{"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0",
                              "/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS10"}));
    }

    void notADevice_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // as sio_openError gives it
        QTest::newRow("regular file") << "file" << "file";
        QTest::newRow("directory") << "dir" << "directory";
        QTest::newRow("FIFO") << "fifo" << "fifo";
        QTest::newRow("missing path") << "missing" << "missing";
        QTest::newRow("unmapped number") << "hole" << "missing";
        // This one passes as a character device and fails only when it is opened as a serial line,
        // hence the general reason.
        QTest::newRow("character device, not a line") << "null" << "failed";
    }
    void notADevice()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("port");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
        f.close();
        QString path;
        if (kind == "file")
            path = file;
        else if (kind == "dir")
            path = dir.path();
        else if (kind == "missing")
            path = dir.filePath("absent");
        else if (kind == "null")
            path = "/dev/null";
        else if (kind == "fifo")
            path = dir.filePath("fifo");
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // For "hole" the path is still empty, so port 2 exists in the list but names nothing.
        usePorts({"", path});

        QtSerialIo io;
        QVERIFY(io.sio_open(2) != 0);
        QCOMPARE(io.sio_openError(2), reason);
        char buf[8];
        // A refused port has to answer reads and writes with no data, and the close below must be
        // tolerated as well.
        QVERIFY(io.sio_read(2, buf, 8) <= 0);
        QVERIFY(io.sio_write(2, "x", 1) <= 0);
        io.sio_close(2);
        // Nothing else touched.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep"));
        const QStringList entries = kind == "fifo" ? QStringList{"fifo", "port"} : QStringList{"port"};
        // QDir::System is needed for the FIFO to be listed. The exact list also proves that the
        // refused opening created no file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System), entries);
        if (kind == "missing")
            QVERIFY(!QFile::exists(path));

        cComm comm(&io);
        // cComm reports the layer's refusal as 1. No timer was given to it here, so that path has
        // to work without one.
        QCOMPARE(comm.OpenComm(2, 9600, 0, 0), 1);
    }

    void isPseudoTerminal()
    {
        Pty pty;
        QVERIFY(pty.isValid());
        QVERIFY(QtSerialIo::isPseudoTerminal(pty.slave()));
        QVERIFY(QtSerialIo::isSerialDevice(pty.slave()));
        QVERIFY(!QtSerialIo::isPseudoTerminal("/dev/null"));
        QVERIFY(!QtSerialIo::isSerialDevice(QDir::tempPath()));
    }

    void configure_data()
    {
        QTest::addColumn<qint32>("stopBit");
        QTest::addColumn<qint32>("parity");
        // Crosses two stop-bit choices with three parities, giving six rows; the loop values are
        // passed to OpenComm as they are.
        for (int stop = 0; stop < 2; ++stop) {
            for (int parity = 0; parity < 3; ++parity) {
                const char *const names[] = {"none", "odd", "even"};
                QTest::addRow("%d stop, parity %s", stop + 1, names[parity]) << stop << parity;
            }
        }
    }
    void configure()
    {
        QFETCH(qint32, stopBit);
        QFETCH(qint32, parity);
        Pty pty;
        QVERIFY(pty.isValid());
        // Two empty entries come first, so the slave is port 3.
        usePorts({"", "", pty.slave()});
        QtSerialIo io;
        QTimer timer;
        cComm comm(&io);
        comm.InitObject(&timer);
        QCOMPARE(comm.OpenComm(3, 9600, stopBit, parity), 0);
        QVERIFY(comm.PortOpen());
        QCOMPARE(io.sio_getbaud(3), 9600);

        termios tio{};
        QVERIFY(pty.lineSettings(tio));
        QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
        QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(bool(tio.c_cflag & CSTOPB), stopBit == 1);
        QCOMPARE(tio.c_lflag & (ICANON | ECHO), tcflag_t(0)); // raw: no echo of our input

        // A second open of the same device through the layer is refused.
        QVERIFY(io.sio_open(3) != 0);
        comm.CloseComm();
        // The new rate must take effect on a device that has just been closed, which also shows
        // that the close released it.
        QCOMPARE(comm.OpenComm(3, 19200, stopBit, parity), 0);
        QCOMPARE(io.sio_getbaud(3), 19200);
    }

    void writeReachesTheLine()
    {
        Pty pty;
        QVERIFY(pty.isValid());
        usePorts({pty.slave()});
        QtSerialIo io;
        QTimer timer;
        cComm comm(&io);
        comm.InitObject(&timer);
        QCOMPARE(comm.OpenComm(1, 9600, 0, 2), 0);
        const QByteArray frame = QByteArray::fromHex("0103002800010402");
        comm.SendData(frame);
        QByteArray got;
        // The macro evaluates its expression again and again, so each pass adds what has arrived
        // and a frame delivered in pieces still matches. The parentheses keep the comma from
        // splitting the macro's arguments.
        QTRY_COMPARE_WITH_TIMEOUT((got += pty.readAll(), got), frame, 10000);
    }

    void receiveOnlyPortHearsAndWritesNothing()
    {
        Pty pty;
        QVERIFY(pty.isValid());
        usePorts({pty.slave()});
        QtSerialIo io;
        QTimer timer;
        cComm comm(&io);
        comm.InitObject(&timer);
        QCOMPARE(comm.OpenCommReceiveOnly(1, 115200, 0, 0), 0);
        const QByteArray frame = QByteArray::fromHex("0103002800010402");
        // A write goes out at once or not at all: had it reached the line,
        // the pty would hold it now.
        comm.SendData(frame);
        // Called past cComm to show that the layer itself also refuses to write on a port opened
        // this way.
        QCOMPARE(io.sio_write(1, frame.constData(), qint32(frame.size())), 0);
        QCOMPARE(pty.readAll(), QByteArray());
        QVERIFY(pty.write(frame));
        QByteArray got;
        // TakeData must give nothing when there is nothing new, since an extra byte on an idle
        // pass would spoil the sum.
        QTRY_COMPARE_WITH_TIMEOUT((got += comm.TakeData(), got), frame, 10000);
        comm.CloseComm();
    }

    void readThroughThePoll()
    {
        Pty pty;
        QVERIFY(pty.isValid());
        usePorts({pty.slave()});
        QTimer timer;
        cComm comm; // the default layer and the system tick
        comm.InitObject(&timer);
        QCOMPARE(comm.OpenComm(1, 9600, 0, 0), 0);
        QSignalSpy spy(&comm, &cComm::OnComm);
        const QByteArray reply = QByteArray::fromHex("0103020104B9D5");
        QVERIFY(pty.write(reply));
        // Waiting runs the event loop, so here the port object's own timer does the polling and
        // raises the event after the silence.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        QCOMPARE(comm.GetData(), reply);
        comm.CloseComm();
    }

    void readWithoutEventLoop()
    {
        // A poll called straight, with no event loop between, still finds
        // what the device holds.
        Pty pty;
        QVERIFY(pty.isValid());
        usePorts({pty.slave()});
        QtSerialIo io;
        QCOMPARE(io.sio_open(1), 0);
        QVERIFY(pty.write("abc"));
        char buf[16];
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < 3 && clock.elapsed() < 10000) {
            const qint32 n = io.sio_read(1, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
        }
        QCOMPARE(got, QByteArray("abc"));
        // An open line with nothing left gives 0.
        QCOMPARE(io.sio_read(1, buf, sizeof buf), 0);
        io.sio_close(1);
    }

    void waitInput_data()
    {
        QTest::addColumn<QByteArray>("input"); // what the device has sent
        QTest::addColumn<bool>("wake");        // the other socket is ready
        QTest::addColumn<bool>("gone");        // the device went away
        QTest::addColumn<int>("expected");
        // The results are 1 for input, 0 for a time-out and -1 for anything the event loop should
        // handle. The wake socket takes precedence: with input waiting too, the answer is still
        // -1.
        QTest::newRow("input waiting") << QByteArray("\x01\x03") << false << false << 1;
        QTest::newRow("nothing within the time") << QByteArray() << false << false << 0;
        QTest::newRow("the wake socket ready") << QByteArray() << true << false << -1;
        QTest::newRow("input, and the wake socket ready") << QByteArray("\x01") << true << false << -1;
        QTest::newRow("the device gone") << QByteArray() << false << true << -1;
    }

    void waitInput()
    {
        // A wait on the device past the event loop tells input from silence,
        // and hands anything else back to the event loop.
        QFETCH(QByteArray, input);
        QFETCH(bool, wake);
        QFETCH(bool, gone);
        QFETCH(int, expected);
        Pty pty;
        QVERIFY(pty.isValid());
        usePorts({pty.slave()});
        QtSerialIo io;
        QCOMPARE(io.sio_open(1), 0);
        int pair[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        // Writing to one end of the pair makes the other end, which is passed to the wait,
        // readable.
        if (wake)
            QCOMPARE(::write(pair[0], "x", 1), ssize_t(1));
        if (!input.isEmpty())
            QVERIFY(pty.write(input));
        if (gone)
            pty.close();
        QElapsedTimer clock;
        clock.start();
        // Only the silent row is meant to run out its time, so it gets 200 ms; the others get 10
        // s, which makes a missed wake-up show clearly in the elapsed time.
        const qint32 got = io.sio_waitInput(1, expected == 0 ? 200 : 10000, pair[1]);
        const qint64 tookMs = clock.elapsed();
        QCOMPARE(got, expected);
        if (expected == 0)
            QVERIFY2(tookMs >= 190, qPrintable(QString::number(tookMs)));
        else
            QVERIFY2(tookMs < 5000, qPrintable(QString::number(tookMs))); // at once, not at the time-out
        if (expected == 1) {
            // Read straight from the device, as it came.
            char buf[16];
            QCOMPARE(io.sio_read(1, buf, sizeof buf), qint32(input.size()));
            QCOMPARE(QByteArray(buf, input.size()), input);
            // With the input consumed, a time-out of 0 is a plain check that returns at once.
            QCOMPARE(io.sio_waitInput(1, 0, pair[1]), 0);
        }
        ::close(pair[0]);
        ::close(pair[1]);
        io.sio_close(1);
        QCOMPARE(io.sio_waitInput(1, 0, -1), -1); // not open
    }

    void closedFromItsOwnNotify_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("from the event loop") << false;
        QTest::newRow("at once") << true;
    }

    void closedFromItsOwnNotify()
    {
        // A reader that closes the port in answer to input, and opens it
        // again (a write that moves the rate), hears the input after.
        QFETCH(bool, atOnce);
        Pty pty;
        QVERIFY(pty.isValid());
        usePorts({pty.slave()});
        QtSerialIo io;
        QByteArray heard;
        int reopened = 0;
        // Declared ahead of both lambdas because they refer to each other: open installs notify,
        // and notify calls open. It must be assigned before the first open().
        std::function<void()> notify;
        const auto open = [&] {
            QCOMPARE(io.sio_open(1), 0);
            io.sio_setReadNotify(1, notify);
            io.sio_setNotifyAtOnce(1, atOnce);
        };
        notify = [&] {
            char buf[16];
            qint32 n;
            while ((n = io.sio_read(1, buf, sizeof buf)) > 0)
                heard.append(buf, n);
            // The counter limits this to one reopening. The port is closed while its own
            // notification is still running, so the layer must not rely on the old port's state
            // once the call returns.
            if (heard == "a" && reopened == 0) {
                ++reopened;
                QCOMPARE(io.sio_close(1), 0);
                open();
            }
        };
        open();
        QVERIFY(pty.write("a"));
        QTRY_COMPARE_WITH_TIMEOUT(reopened, 1, 10000);
        QVERIFY(pty.write("b"));
        // Hearing "b" proves that the notification set again from inside the callback is attached
        // to the new opening.
        QTRY_COMPARE_WITH_TIMEOUT(heard, QByteArray("ab"), 10000);
        QCOMPARE(io.sio_close(1), 0);
    }

    void deviceGoesAway()
    {
        auto pty = std::make_unique<Pty>();
        QVERIFY(pty->isValid());
        usePorts({pty->slave()});
        QtSerialIo io;
        QTimer timer;
        cComm comm(&io);
        comm.InitObject(&timer);
        QCOMPARE(comm.OpenComm(1, 9600, 0, 0), 0);
        // Closing the master hangs up the slave, much as pulling out an adapter would.
        pty->close();
        QSignalSpy spy(&comm, &cComm::OnComm);
        // Let the port notice, and watch that a hung-up line does not keep
        // the event loop busy meanwhile.
        const std::clock_t cpuBefore = std::clock();
        QTest::qWait(500);
        const double cpuMs = double(std::clock() - cpuBefore) * 1000.0 / CLOCKS_PER_SEC;
        QVERIFY2(cpuMs < 50.0, qPrintable(QStringLiteral("%1 ms of processor time").arg(cpuMs)));
        // Polls bring nothing and writes are lost.
        for (int i = 0; i < 10; ++i) {
            comm.pollTick();
            QVERIFY(comm.LastReadCount() <= 0);
            comm.SendData(QByteArray("\x01\x03", 2));
        }
        QCOMPARE(spy.count(), 0);
        comm.CloseComm();

        // The device is back (a new line here): close and open again works.
        Pty again;
        QVERIFY(again.isValid());
        // The mapping is read at each lookup, so port 1 now leads to the new terminal and the same
        // comm can open it with no other change.
        usePorts({again.slave()});
        QCOMPARE(comm.OpenComm(1, 9600, 0, 0), 0);
        QVERIFY(again.write("\x07"));
        // The spy has been attached since the hang-up and stood at 0 before the reopening, so this
        // event can only come from the new line.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        QCOMPARE(comm.GetData(), QByteArray("\x07"));
    }
};

// The QCoreApplication created here gives the waits an event loop in which notifiers and timers
// can fire.
QTEST_GUILESS_MAIN(TestQtSerialIo)
#include "tst_qtserialio.moc"
