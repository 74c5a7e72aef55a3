#pragma once

#include <QByteArray>

#include <functional>

// The telnet layer of a stream: data with each 0xFF (IAC) doubled, option
// commands (IAC WILL/WONT/DO/DONT option) and sub-negotiations
// (IAC SB option ... IAC SE) between the data. Decoding keeps no more than
// kMaxSubnegotiation bytes of a sub-negotiation; the rest of an over-long
// one is dropped and counted, so that no server makes it grow.
class TelnetCodec
{
public:
    static constexpr quint8 kSe = 240;
    static constexpr quint8 kSb = 250;
    static constexpr quint8 kWill = 251;
    static constexpr quint8 kWont = 252;
    static constexpr quint8 kDo = 253;
    static constexpr quint8 kDont = 254;
    static constexpr quint8 kIac = 255;

    static constexpr quint8 kBinary = 0;
    static constexpr quint8 kSuppressGoAhead = 3;
    static constexpr quint8 kComPortOption = 44;

    static constexpr int kMaxSubnegotiation = 64;

    using CommandHandler = std::function<void(quint8 verb, quint8 option)>;
    using SubnegotiationHandler = std::function<void(quint8 option, const QByteArray &data)>;

    static QByteArray escape(const QByteArray &data);
    static QByteArray command(quint8 verb, quint8 option);
    // IAC SB option data IAC SE, the data's IAC doubled.
    static QByteArray subnegotiation(quint8 option, const QByteArray &data);

    void setHandlers(CommandHandler onCommand, SubnegotiationHandler onSubnegotiation);
    // Takes bytes of the stream, in order: their data is appended to data;
    // commands and whole sub-negotiations go to the handlers as they end.
    void decode(const QByteArray &bytes, QByteArray &data);
    // A new connection: nothing half-read is kept.
    void reset();
    // Sub-negotiation bytes beyond kMaxSubnegotiation, dropped.
    qint64 droppedBytes() const { return m_dropped; }

private:
    enum class State { Data, Iac, Verb, SubOption, Sub, SubIac };

    State m_state = State::Data;
    quint8 m_verb = 0;
    quint8 m_subOption = 0;
    QByteArray m_sub;
    qint64 m_dropped = 0;
    CommandHandler m_onCommand;
    SubnegotiationHandler m_onSubnegotiation;
};
