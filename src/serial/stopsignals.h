#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as an event of the event loop, so that a program
// ended by a logout, a kill or Ctrl-C closes its port (and with it the port's
// lock file) and its recordings as if the user had quit. The handler only
// writes the signal's number into a socket pair; a notifier on the other end
// raises stopRequested() where closing files and ports is safe.
//
// A second stop signal, once the first is being handled, takes the system's
// default action at once: a program that hangs can still be ended.
//
// One object at a time; the handlers go back to the default with it.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // False where the handlers could not be put in place.
    bool isActive() const { return m_notifier != nullptr; }
    // The stop signal the event loop has seen, 0 before one.
    int received() const { return m_received; }
    // The socket that becomes readable once a stop signal came, for a wait
    // past the event loop to watch too (see ModuleSession::setDeviceWait);
    // -1 while inactive. The event loop's notifier still reads it.
    int wakeFd() const;

    // The status of a program that ended because of signal: 128 and its
    // number, as a shell gives it (130 for Ctrl-C).
    static int exitStatusFor(int signal) { return 128 + signal; }
    // "SIGTERM", "SIGINT", "SIGHUP".
    static QString nameOf(int signal);

signals:
    void stopRequested(int signal);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};
