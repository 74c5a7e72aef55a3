#include "fakeserialio.h"
#include "laterelease.h"
#include "pathsnapshot.h"
#include "simlink.h"
#include "toolkit.h"
#include "windowharness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

// Bad input from outside the window: a saved-settings file that is garbage,
// and a port map whose entries name things that are not serial lines.

namespace {

// A whole scan over one silent line: the slow rates wait over a second each.
constexpr int kScanWaitMs = 120000;

// A window that waits for its settings longer than this is hanging.
constexpr std::chrono::milliseconds kLoadBound{5000};

QString settingsFile()
{
    const QString app = frmMain::settingsApplicationName();
    return QSettings(QSettings::IniFormat, QSettings::UserScope, app, app).fileName();
}

} // namespace

class tst_BadInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void garbageSettingsGiveDefaults_data();
    void garbageSettingsGiveDefaults();
    void settingsPathThatIsNoFile_data();
    void settingsPathThatIsNoFile();
    void portMapEntriesThatAreNoLines();

private:
    QTemporaryDir m_settingsDir;
};

void tst_BadInput::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_BadInput::init()
{
    qunsetenv("KT60_PORTS");
    const QString file = settingsFile();
    QDir().mkpath(QFileInfo(file).path());
    QDir(file).removeRecursively();
    QFile::remove(file);
}

void tst_BadInput::garbageSettingsGiveDefaults_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("isFolder"); // a folder stands where the file should

    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 151 + 7) % 256));
    QTest::newRow("binary bytes") << binary << false;
    static const char withNul[] = "[Config]\nCom\0Port=2\nBaudrate=\0" "5\n";
    QTest::newRow("NUL bytes inside the keys") << QByteArray(withNul, sizeof withNul - 1) << false;
    QTest::newRow("values that are not text")
        << QByteArray("[Config]\nComPort=\xff\xfe\x01\nBaudrate=\x80\x80\x80\n") << false;
    QTest::newRow("broken section and keys")
        << QByteArray("[Config\nComPort\n=5\nBaudrate==5=\n[\n]]]\n") << false;
    QTest::newRow("keys in another section") << QByteArray("[General]\nComPort=2\nBaudrate=5\n") << false;
    QTest::newRow("one line of a mebibyte")
        << QByteArray("[Config]\nComPort=") + QByteArray(1 << 20, '9') + QByteArray("\nBaudrate=-0\n")
        << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("a folder in place of the file") << QByteArray() << true;
}

void tst_BadInput::garbageSettingsGiveDefaults()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, isFolder);

    const QString file = settingsFile();
    if (isFolder) {
        QVERIFY(QDir().mkpath(file));
    } else {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), content.size());
    }
    const PathSnapshot before = PathSnapshot::of(file);

    FakeSerialIo fake;
    fake.setOpenable({1, 3, 12});
    auto harness = std::make_unique<WindowHarness>(&fake);
    frmMain &w = *harness->window;
    const WindowControls ui(w);
    QCOMPARE(ui.ComboPort->count(), 3);
    QCOMPARE(ui.ComboPort->currentIndex(), 0);
    QCOMPARE(ui.Combt->currentIndex(), 0);
    QVERIFY(harness->messages.isEmpty());
    // Loading only reads: what was there is still there.
    QVERIFY(PathSnapshot::of(file) == before);

    // Opening saves the choice; a folder in the way only keeps it from being
    // saved.
    QVERIFY(setListIndex(ui.ComboPort, 2));
    QVERIFY(setListIndex(ui.Combt, 5));
    QVERIFY(harness->open(12, 9600));
    harness->press(QStringLiteral("cmdClosePort"));
    harness.reset();

    harness = std::make_unique<WindowHarness>(&fake);
    QCOMPARE(harness->ui.ComboPort->currentIndex(), isFolder ? 0 : 2);
    QCOMPARE(harness->ui.Combt->currentIndex(), isFolder ? 0 : 5);
    QVERIFY(harness->messages.isEmpty());
    if (isFolder)
        QVERIFY(PathSnapshot::of(file) == before);
}

void tst_BadInput::settingsPathThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << QStringLiteral("pipe");
    // A terminal, not /dev/null: a tool that wrongly wrote through the link
    // could put a file in place of a device, and nothing can be put in
    // /dev/pts.
    QTest::newRow("link to a terminal device") << QStringLiteral("device");
    QTest::newRow("socket") << QStringLiteral("socket");
    QTest::newRow("link that leads nowhere") << QStringLiteral("dangling");
    QTest::newRow("link to a folder") << QStringLiteral("folder link");
}

void tst_BadInput::settingsPathThatIsNoFile()
{
    QFETCH(QString, kind);

    const QString file = settingsFile();
    const QString folder = QFileInfo(file).path();
    QTemporaryDir elsewhere; // where the links lead
    QVERIFY(elsewhere.isValid());
    const QString nowhere = elsewhere.filePath(QStringLiteral("nowhere.ini"));
    int socketFd = -1;
    // The terminal's master side; closed, it hangs up a reader of the slave.
    std::atomic<int> ptyMaster{-1};
    const auto closeTerminal = [&ptyMaster] {
        const int fd = ptyMaster.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    };
    const auto tidy = qScopeGuard([&] {
        if (socketFd >= 0)
            ::close(socketFd);
        closeTerminal();
        QFile::remove(file);
    });
    if (kind == QLatin1String("pipe")) {
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
    } else if (kind == QLatin1String("device")) {
        const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        ptyMaster = fd;
        QVERIFY(::grantpt(fd) == 0 && ::unlockpt(fd) == 0);
        char name[128] = {};
        QVERIFY(::ptsname_r(fd, name, sizeof name) == 0);
        QVERIFY(QFile::link(QString::fromLocal8Bit(name), file));
    } else if (kind == QLatin1String("socket")) {
        const QByteArray name = QFile::encodeName(file);
        sockaddr_un address{};
        if (size_t(name.size()) >= sizeof address.sun_path)
            QSKIP("the settings path is too long for a socket");
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socketFd >= 0);
        QVERIFY(::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(socketFd, 1) == 0);
    } else if (kind == QLatin1String("dangling")) {
        QVERIFY(QFile::link(nowhere, file));
    } else {
        const QString target = elsewhere.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(target, file));
    }
    const PathSnapshot before = PathSnapshot::of(file);
    const PathSnapshot folderBefore = PathSnapshot::of(folder);
    const PathSnapshot elsewhereBefore = PathSnapshot::of(elsewhere.path());

    FakeSerialIo fake;
    fake.setOpenable({1, 3, 12});
    std::unique_ptr<WindowHarness> harness;
    QElapsedTimer clock;
    {
        // A reader stuck in the pipe gets a writer, one stuck in the terminal
        // its hang-up.
        const QByteArray pipe = QFile::encodeName(file);
        const LateRelease release(kLoadBound, [&] {
            if (kind == QLatin1String("pipe")) {
                const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            } else {
                closeTerminal();
            }
        });
        clock.start();
        harness = std::make_unique<WindowHarness>(&fake);
    }
    const qint64 loadMs = clock.elapsed();
    qInfo("loaded in %lld ms", loadMs);
    QVERIFY2(loadMs < kLoadBound.count(), qPrintable(QString::number(loadMs)));
    frmMain &w = *harness->window;
    QCOMPARE(harness->ui.ComboPort->count(), 3);
    QCOMPARE(harness->ui.ComboPort->currentIndex(), 0);
    QCOMPARE(harness->ui.Combt->currentIndex(), 0);
    QVERIFY(harness->messages.isEmpty());

    // Every choice that would be saved: nothing goes into the path, in its
    // place, beside it or where it leads.
    QVERIFY(setListIndex(harness->ui.ComboPort, 2));
    QVERIFY(setListIndex(harness->ui.Combt, 5));
    QVERIFY(harness->open(12, 9600));
    harness->press(QStringLiteral("cmdClosePort"));
    w.setMonitorTimestamps(true);
    harness.reset();
    QVERIFY(PathSnapshot::of(file) == before);
    QVERIFY(PathSnapshot::of(folder) == folderBefore);
    QVERIFY(PathSnapshot::of(elsewhere.path()) == elsewhereBefore);

    harness = std::make_unique<WindowHarness>(&fake);
    QCOMPARE(harness->ui.ComboPort->currentIndex(), 0);
    QCOMPARE(harness->ui.Combt->currentIndex(), 0);
    QVERIFY(!harness->window->monitorTimestamps());
    QVERIFY(harness->messages.isEmpty());
}

void tst_BadInput::portMapEntriesThatAreNoLines()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("port-file"));
    const QString folder = dir.filePath(QStringLiteral("port-folder"));
    const QString fifo = dir.filePath(QStringLiteral("port-fifo"));
    const QString link = dir.filePath(QStringLiteral("port-link"));
    const QString absent = dir.filePath(QStringLiteral("port-absent"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the user's own file\n");
    }
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/inside")));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QVERIFY(QFile::link(file, link));

    // A silent module on a pseudo-terminal as the one real line, last.
    SimLink::Options silent;
    silent.silent = true;
    SimLink line(SimEngine::Config{}, silent);
    QString error;
    QVERIFY2(line.open(dir.filePath(QStringLiteral("com8")), &error), qPrintable(error));
    line.start();

    // COM1 a regular file, COM2 a folder, COM3 unmapped, COM4 nothing there,
    // COM5 a named pipe, COM6 a link to the file, COM7 a character device
    // that is no line, COM8 the line.
    const QStringList entries{file, folder, QString(), absent, fifo, link, QStringLiteral("/dev/null"),
                              line.linkPath()};
    qputenv("KT60_PORTS", entries.join(QLatin1Char(',')).toLocal8Bit());
    const QStringList watched{file, folder, folder + QStringLiteral("/inside"), fifo, link, absent};
    QList<PathSnapshot> before;
    for (const QString &path : watched)
        before.append(PathSnapshot::of(path));

    auto harness = std::make_unique<WindowHarness>();
    frmMain &w = *harness->window;
    const WindowControls ui(w);
    QCOMPARE(ui.ComboPort->count(), 1);
    QCOMPARE(ui.ComboPort->itemText(0), QStringLiteral("COM8"));
    QVERIFY(harness->messages.isEmpty());

    // None of them opens, asked directly either.
    for (int port = 1; port <= 7; ++port) {
        QCOMPARE(w.portObject()->OpenComm(port, 9600, 0, 0), 1);
        QVERIFY(!w.portObject()->PortOpen());
    }

    // The scan tries every number blindly.
    harness->press(QStringLiteral("Command1"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.isScanning() && ui.Command1->isEnabled(), kScanWaitMs);
    for (int port = 1; port <= 7; ++port) {
        QCOMPARE(w.monitorText().count(QStringLiteral("开始检测: COM-%1,").arg(port)), 1);
        QCOMPARE(w.monitorText().count(QStringLiteral("完成检测: COM-%1, 波特率 = 300, 通讯超时").arg(port)), 1);
    }
    QCOMPARE(harness->monitorCount(QStringLiteral("收到: ")), 0);
    QVERIFY(line.framesHeard() > 0);
    QVERIFY(harness->messages.isEmpty());
    harness.reset();

    for (int i = 0; i < watched.size(); ++i)
        QVERIFY2(PathSnapshot::of(watched.at(i)) == before.at(i), qPrintable(watched.at(i)));
    QVERIFY(!QFileInfo::exists(absent));
    line.stop();
}

QTEST_MAIN(tst_BadInput)
#include "tst_badinput.moc"
