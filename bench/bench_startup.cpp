// Start-up as the user sees it, timed from the moment the process is made:
// the splash's first painted frame, and the main window showing 1.5 s later.
//
// The program runs itself as a child (posix_spawn) several times, taking the
// monotonic clock just before each spawn. The child does what the tool's
// main does, under a QApplication that watches the events: it prints the
// monotonic time at which the splash's first frame after its window was
// exposed had been painted, and at which the main window was shown and
// exposed, then closes everything. The monotonic clock is the system's, so
// the parent's and the child's readings compare directly.
//
// Needs an X server: without DISPLAY it starts itself again under xvfb-run.
//
//   bench_startup [--runs N]
#include "benchsupport.h"
#include "frmmain.h"
#include "frmsplash.h"
#include "module1.h"

#include <QApplication>
#include <QTimer>
#include <QVector>
#include <QWindow>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr double kSplashTargetMs = 300;
constexpr double kMainDueMs = 1500;
constexpr double kMainToleranceMs = 50;
constexpr int kDefaultRuns = 10;
constexpr int kChildTimeoutMs = 30000;
constexpr const char *kChildArg = "--child";
constexpr const char *kUnderXvfbVar = "KT60_BENCH_UNDER_XVFB";

// The child's application: the tool's own start-up, with a look at every
// event delivered on the way.
class WatchedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        ++m_depth;
        if (auto *main = qobject_cast<frmMain *>(receiver)) {
            // No port is mapped: the window's "no port" message would wait
            // for a click that never comes.
            if (!main->hasMessageHook())
                main->setMessageHook([](const QString &text, const QString &, QMessageBox::Icon) {
                    std::fprintf(stderr, "message: %s\n", qPrintable(text));
                });
            if (type == QEvent::Show && m_mainShow == 0)
                m_mainShow = bench::monotonicNs();
        }
        if (type == QEvent::Expose) {
            if (auto *window = qobject_cast<QWindow *>(receiver); window && window->isExposed()) {
                if (QWidget *w = widgetOf(window)) {
                    if (qobject_cast<frmSplash *>(w) && m_splashExpose == 0)
                        m_splashExpose = bench::monotonicNs();
                    if (qobject_cast<frmMain *>(w) && m_mainExpose == 0) {
                        m_mainExpose = bench::monotonicNs();
                        QTimer::singleShot(0, this, &WatchedApplication::finish);
                    }
                }
            }
        }
        const bool result = QApplication::notify(receiver, event);
        if (type == QEvent::Paint && m_splashExpose != 0 && !m_splashPainted
            && qobject_cast<frmSplash *>(receiver))
            m_splashPainted = true;
        --m_depth;
        // The frame is complete when the delivery that painted the splash
        // (its children and the flush to the window included) has returned.
        if (m_depth == 0 && m_splashPainted && m_splashFrame == 0)
            m_splashFrame = bench::monotonicNs();
        return result;
    }

private:
    static QWidget *widgetOf(QWindow *window)
    {
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget *w : widgets)
            if (w->windowHandle() == window)
                return w;
        return nullptr;
    }

    void finish()
    {
        std::printf("splash_expose %lld\nsplash_frame %lld\nmain_show %lld\nmain_expose %lld\n",
                    static_cast<long long>(m_splashExpose), static_cast<long long>(m_splashFrame),
                    static_cast<long long>(m_mainShow), static_cast<long long>(m_mainExpose));
        std::fflush(stdout);
        closeAllWindows();
        quit();
    }

    int m_depth = 0;
    bool m_splashPainted = false;
    qint64 m_splashExpose = 0;
    qint64 m_splashFrame = 0;
    qint64 m_mainShow = 0;
    qint64 m_mainExpose = 0;
};

int runChild(int argc, char *argv[])
{
    Module1::MarkProgramStart();
    WatchedApplication app(argc, argv);
    Module1::Main();
    return app.exec();
}

std::string selfPath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    buf[n] = '\0';
    return buf;
}

// The environment with the given names replaced.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>> &set)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto &kv : set)
            if (entry.compare(0, kv.first.size() + 1, kv.first + "=") == 0)
                replaced = true;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto &kv : set)
        env.push_back(kv.first + "=" + kv.second);
    return env;
}

struct Run
{
    bool ok = false;
    double splashFrameMs = 0;
    double mainShowMs = 0;
    double mainExposeMs = 0;
};

Run runOnce(const std::string &self, const std::vector<std::string> &env)
{
    Run run;
    int fds[2];
    if (pipe(fds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);

    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(self.c_str()), const_cast<char *>(kChildArg), nullptr};

    pid_t pid = -1;
    const qint64 t0 = bench::monotonicNs();
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        std::fprintf(stderr, "posix_spawn: %s\n", std::strerror(rc));
        return run;
    }

    std::string out;
    const qint64 deadline = t0 + qint64(kChildTimeoutMs) * 1000000;
    bool timedOut = false;
    for (;;) {
        const qint64 left = (deadline - bench::monotonicNs()) / 1000000;
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        char buf[512];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    close(fds[0]);
    if (timedOut) {
        std::fprintf(stderr, "child %d took too long; stopping it\n", int(pid));
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);

    long long splashFrame = 0, mainShow = 0, mainExpose = 0;
    for (const QByteArray &line : QByteArray::fromStdString(out).split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        const long long v = parts.at(1).toLongLong();
        if (parts.at(0) == "splash_frame")
            splashFrame = v;
        else if (parts.at(0) == "main_show")
            mainShow = v;
        else if (parts.at(0) == "main_expose")
            mainExpose = v;
    }
    if (splashFrame <= 0 || mainShow <= 0 || mainExpose <= 0) {
        std::fprintf(stderr, "child gave no complete timeline (status %d)\n", status);
        return run;
    }
    run.ok = true;
    run.splashFrameMs = double(splashFrame - t0) / 1e6;
    run.mainShowMs = double(mainShow - t0) / 1e6;
    run.mainExposeMs = double(mainExpose - t0) / 1e6;
    return run;
}

// Starts this program again under a virtual X server; returns only on failure.
int reexecUnderXvfb(int argc, char *argv[])
{
    if (std::getenv(kUnderXvfbVar)) {
        std::fprintf(stderr, "bench_startup: no DISPLAY even under xvfb-run\n");
        return 1;
    }
    setenv(kUnderXvfbVar, "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    const std::string self = selfPath();
    std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"),
                             const_cast<char *>("-s"), const_cast<char *>("-screen 0 1280x1024x24"),
                             const_cast<char *>(self.c_str())};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::fprintf(stderr, "bench_startup: cannot run xvfb-run: %s\n", std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], kChildArg) == 0)
        return runChild(argc, argv);

    int runs = kDefaultRuns;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench_startup [--runs N]\n");
            return 2;
        }
    }
    if (runs < 1)
        runs = 1;

    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return reexecUnderXvfb(argc, argv);

    const std::string self = selfPath();
    char configTemplate[] = "/tmp/kt60-bench-startup-XXXXXX";
    const char *configDir = mkdtemp(configTemplate);
    if (!configDir) {
        std::fprintf(stderr, "bench_startup: cannot make a settings directory\n");
        return 1;
    }
    // The saved settings go to a throw-away place; no port is mapped, so no
    // device is touched; the real X server draws.
    std::vector<std::pair<std::string, std::string>> set{
        {"XDG_CONFIG_HOME", configDir}, {"KT60_PORTS", ""}, {"QT_QPA_PLATFORM", "xcb"}};
    if (!std::getenv("XDG_RUNTIME_DIR"))
        set.emplace_back("XDG_RUNTIME_DIR", configDir);
    const std::vector<std::string> env = childEnvironment(set);

    QVector<double> splash, shown, error, afterSplash;
    for (int i = 0; i < runs; ++i) {
        const Run r = runOnce(self, env);
        if (!r.ok)
            continue;
        std::fprintf(stderr, "run %d: splash frame %.1f ms, main shown %.1f ms (show event %.1f ms)\n",
                     i + 1, r.splashFrameMs, r.mainExposeMs, r.mainShowMs);
        splash << r.splashFrameMs;
        shown << r.mainExposeMs;
        error << std::abs(r.mainExposeMs - kMainDueMs);
        afterSplash << r.mainExposeMs - r.splashFrameMs;
    }
    // Best effort: the directory holds at most the window's settings file.
    const std::string cleanup = std::string("rm -rf '") + configDir + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "bench_startup: %s left behind\n", configDir);

    if (splash.isEmpty()) {
        std::fprintf(stderr, "bench_startup: no run completed\n");
        return 1;
    }
    std::fprintf(stderr, "%lld of %d runs completed\n", static_cast<long long>(splash.size()), runs);
    bool met = bench::printResult(QStringLiteral("startup_splash_first_frame_ms"),
                                  bench::median(splash), kSplashTargetMs);
    bench::printResult(QStringLiteral("startup_main_shown_ms"), bench::median(shown));
    met &= bench::printResult(QStringLiteral("startup_main_shown_off_1500_ms"),
                              bench::median(error), kMainToleranceMs);
    // For the record: how much of that is the splash's own time on screen.
    bench::printResult(QStringLiteral("startup_main_after_splash_frame_ms"), bench::median(afterSplash));
    // Non-zero when a run failed or a figure missed its target.
    return splash.size() == runs && met ? 0 : 1;
}
