#pragma once

#include "simlink.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

// The simulated modules reached over TCP on 127.0.0.1, beside their
// pseudo-terminal: as behind a serial device server in raw mode (RTU frames
// in the stream) or behind a Modbus TCP gateway (MBAP in, MBAP out). Both
// stand for a serial line of their own, fixed at the rate and stop bits the
// first module started with: a module written to another rate falls silent
// there, as it would behind a real device server. The modules, their faults
// and the line's reply faults are the pseudo-terminal's (the gateway's line
// is spared --noise and --flood). One client is served at a time; a second
// waits in the listen queue until the first has closed.
class SimListener
{
public:
    enum class Kind { Rtu, ModbusTcp };

    struct Endpoint
    {
        Kind kind = Kind::Rtu;
        quint16 port = 0; // 0: a free one
    };

    // "tcp:PORT" or "modbus-tcp:PORT"; nullopt, with the reason, otherwise.
    static std::optional<Endpoint> parse(const QString &text, QString *why);

    // The gateway's answer to a request no module answered: Modbus's
    // "gateway target device failed to respond", once its time-out is over.
    static constexpr quint8 kTargetFailed = 0x0B;
    // A unit id above 247 names no station on an RTU line.
    static constexpr quint8 kPathUnavailable = 0x0A;

    SimListener(SimLink &link, const Endpoint &endpoint, std::chrono::milliseconds gatewayTimeout);
    ~SimListener();
    SimListener(const SimListener &) = delete;
    SimListener &operator=(const SimListener &) = delete;

    bool open(QString *error);
    // The port bound, after open().
    quint16 port() const { return m_port; }
    // "tcp:127.0.0.1:PORT" or "modbus-tcp:127.0.0.1:PORT", for the ready line.
    QString description() const;

    void start();
    void stop();

    int repliesSent() const { return m_repliesSent.load(); }

private:
    struct Client;
    void run();
    void serve(Client &client);

    SimLink &m_link;
    Endpoint m_endpoint;
    std::chrono::milliseconds m_gatewayTimeout;
    int m_rate = 0;
    bool m_twoStopBits = false;
    int m_listenFd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_repliesSent{0};
};
