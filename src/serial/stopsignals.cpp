/*
 * Carries a stop signal from its handler into the event loop: the handler writes one byte to a
 * socket pair, and the notifier on the other end has readSignal() take it and emit
 * stopRequested(). The pair and g_caught are process-wide, since a signal handler is given no
 * object to work on.
 */
#include "stopsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// [0] written by the handler, [1] read by the notifier.
int g_pair[2] = {-1, -1};
volatile std::sig_atomic_t g_caught = 0;

void onStopSignal(int signal)
{
    if (g_caught != 0) {
        // Only async-signal-safe calls here.
        std::signal(signal, SIG_DFL);
        // The signal stays blocked while its handler runs, so the raised one takes effect once
        // this returns.
        std::raise(signal);
        return;
    }
    g_caught = signal;
    // The handler may interrupt code that has yet to look at errno, which the write could change.
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pair[0], &byte, 1);
    errno = saved;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // A system call under way goes on rather than failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int s : kStopSignals)
        sigaction(s, &action, nullptr);
}
#endif

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    // A pair already in place belongs to another object; this one then stays inactive, and its
    // destructor leaves the pair alone.
    if (g_pair[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pair) != 0)
        return;
    g_caught = 0;
    m_notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readSignal);
    setHandler(onStopSignal);
#endif
}

StopSignals::~StopSignals()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    // Before the sockets close, so that no handler writes to a closed descriptor.
    setHandler(SIG_DFL);
    delete m_notifier;
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
#endif
}

int StopSignals::wakeFd() const
{
#ifdef Q_OS_UNIX
    return m_notifier ? g_pair[1] : -1;
#else
    return -1;
#endif
}

QString StopSignals::nameOf(int signal)
{
#ifdef Q_OS_UNIX
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: break;
    }
#endif
    return QStringLiteral("signal %1").arg(signal);
}

void StopSignals::readSignal()
{
#ifdef Q_OS_UNIX
    char byte = 0;
    if (::read(g_pair[1], &byte, 1) != 1 || m_received != 0)
        return;
    m_received = byte;
    emit stopRequested(m_received);
#endif
}
