#pragma once

#include "tcpstreamtransport.h"
#include "telnetcodec.h"

#include <array>

// RTU frames through a telnet server with the COM-PORT-OPTION (a device
// server or ser2net in telnet mode), which sets the rate, parity and stop
// bits of its serial port as asked.
//
// On each connection the transport offers binary transmission both ways and
// the COM-PORT-OPTION (IAC WILL 44). Once the server agrees (IAC DO 44) it
// sends the line settings asked (or asks the server's own when none were),
// 8 data bits, DTR and RTS on, and the connection is open: nothing waits for
// the server's answers, which some servers never give for controls their
// port cannot carry out (DTR, RTS on a pseudo-terminal). The answers that do
// come are kept (acknowledged()). A server that refuses the option (DONT or
// WONT 44), or does not answer within kNegotiationWait, leaves the line as
// the server set it: the connection opens all the same, told by notice; the
// data stays telnet (IAC doubled).
//
// The server's negotiation is answered only where it changes an option's
// state, and no more than kMaxNegotiation times a connection: a storm of
// negotiation gets no storm back and no memory.
class Rfc2217Transport : public TcpStreamTransport
{
    Q_OBJECT

public:
    enum class ComPort {
        Asking,   // offered, no answer yet
        Accepted, // the server sets the line as asked
        Refused,  // the server said no: the line is the server's
        NoAnswer, // the server never said: the line is the server's
    };
    Q_ENUM(ComPort)

    // The COM-PORT-OPTION's command codes, the client's; the server answers
    // with each plus kServerOffset.
    enum Command : quint8 {
        Signature = 0,
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        NotifyLineState = 6,
        NotifyModemState = 7,
    };
    static constexpr quint8 kServerOffset = 100;
    // SET-CONTROL values
    static constexpr quint8 kDtrOn = 8;
    static constexpr quint8 kRtsOn = 11;

    static constexpr std::chrono::milliseconds kNegotiationWait{2000};
    static constexpr int kMaxNegotiation = 64;

    // What the server said its port is set to, in the option's own codes
    // (parity 1 none, 2 odd, 3 even; stop size 1 one bit, 2 two); 0 where it
    // has not said.
    struct ServerLine {
        quint32 rate = 0;
        quint8 dataSize = 0;
        quint8 parity = 0;
        quint8 stopSize = 0;
        quint8 control = 0; // the last SET-CONTROL answer
        quint8 lineState = 0;
        quint8 modemState = 0;
    };

    explicit Rfc2217Transport(const NetworkAddress &address, QObject *parent = nullptr);

    const ModbusFramer &framer() const override;
    // Unless the server refused or never answered the option.
    bool canSetLine() const override;
    // The rate set on the far port: the server's answer once it came, the
    // rate asked until then; 0 while the line is the server's.
    qint32 bitRate() const override;

    // Asks for rate (bit/s), parity and stop bits, as cComm::OpenComm takes
    // them (parity 0 none, 1 odd, 2 even; stopBits 0 one, 1 two): at once
    // when connected, else once the server agrees, and again on each new
    // connection. False for a value out of range, or when the server refused.
    bool setLineSettings(qint32 rate, int parity, int stopBits);

    ComPort comPortState() const { return m_comPort; }
    const ServerLine &acknowledged() const { return m_server; }
    // Negotiation commands of this connection beyond kMaxNegotiation, not
    // answered.
    int ignoredNegotiation() const { return m_ignored; }
    qint64 droppedSubnegotiationBytes() const { return m_codec.droppedBytes(); }

signals:
    // The server answered a line setting; acknowledged() has it.
    void lineAcknowledged();

protected:
    void streamOpened() override;
    void streamInput(const QByteArray &bytes) override;
    QByteArray streamOutput(const QByteArray &bytes) override;
    void streamClosed() override;

private:
    // An option's state on one side, as the server and we have agreed it.
    enum class Side : quint8 { No, Yes, Asked };

    void onCommand(quint8 verb, quint8 option);
    // A reply to the server's negotiation, unless it has had its fill.
    void answer(const QByteArray &command);
    void onSubnegotiation(quint8 option, const QByteArray &data);
    void comPortAccepted();
    void comPortRefused(const QString &reason);
    void onNegotiationWait();
    void sendLineSettings();
    void sendComPort(quint8 command, const QByteArray &value);
    static bool weWant(quint8 option);
    static bool serverMay(quint8 option);

    TelnetCodec m_codec;
    ComPort m_comPort = ComPort::Asking;
    std::array<Side, 256> m_ours{};   // options we do (WILL)
    std::array<Side, 256> m_theirs{}; // options the server does (DO)
    std::array<bool, 256> m_refusedOurs{};
    std::array<bool, 256> m_refusedTheirs{};
    int m_negotiation = 0;
    int m_ignored = 0;
    QTimer m_negotiationTimer;
    bool m_lineAsked = false;
    qint32 m_rate = 0;
    int m_parity = 0;
    int m_stopBits = 0;
    ServerLine m_server;
};
