#include "telnetcodec.h"

#include <utility>

QByteArray TelnetCodec::escape(const QByteArray &data)
{
    if (!data.contains(char(kIac)))
        return data;
    QByteArray out;
    out.reserve(data.size() + 8);
    for (char c : data) {
        out.append(c);
        if (quint8(c) == kIac)
            out.append(c);
    }
    return out;
}

QByteArray TelnetCodec::command(quint8 verb, quint8 option)
{
    QByteArray out;
    out.append(char(kIac));
    out.append(char(verb));
    out.append(char(option));
    return out;
}

QByteArray TelnetCodec::subnegotiation(quint8 option, const QByteArray &data)
{
    QByteArray out;
    out.append(char(kIac));
    out.append(char(kSb));
    out.append(char(option));
    out.append(escape(data));
    out.append(char(kIac));
    out.append(char(kSe));
    return out;
}

void TelnetCodec::setHandlers(CommandHandler onCommand, SubnegotiationHandler onSubnegotiation)
{
    m_onCommand = std::move(onCommand);
    m_onSubnegotiation = std::move(onSubnegotiation);
}

void TelnetCodec::reset()
{
    m_state = State::Data;
    m_sub.clear();
}

void TelnetCodec::decode(const QByteArray &bytes, QByteArray &data)
{
    for (char c : bytes) {
        const quint8 b = quint8(c);
        switch (m_state) {
        case State::Data:
            if (b == kIac)
                m_state = State::Iac;
            else
                data.append(c);
            break;
        case State::Iac:
            if (b == kIac) {
                data.append(c);
                m_state = State::Data;
            } else if (b >= kWill && b <= kDont) {
                m_verb = b;
                m_state = State::Verb;
            } else if (b == kSb) {
                m_state = State::SubOption;
            } else {
                // NOP, GA, a stray SE and the like carry nothing for us.
                m_state = State::Data;
            }
            break;
        case State::Verb:
            m_state = State::Data;
            if (m_onCommand)
                m_onCommand(m_verb, b);
            break;
        case State::SubOption:
            m_subOption = b;
            m_sub.clear();
            m_state = State::Sub;
            break;
        case State::Sub:
            if (b == kIac) {
                m_state = State::SubIac;
            } else if (m_sub.size() < kMaxSubnegotiation) {
                m_sub.append(c);
            } else {
                ++m_dropped;
            }
            break;
        case State::SubIac:
            if (b == kIac) {
                if (m_sub.size() < kMaxSubnegotiation)
                    m_sub.append(c);
                else
                    ++m_dropped;
                m_state = State::Sub;
            } else if (b == kSe) {
                m_state = State::Data;
                if (m_onSubnegotiation)
                    m_onSubnegotiation(m_subOption, std::exchange(m_sub, QByteArray()));
            } else {
                // IAC and anything but SE or IAC inside a sub-negotiation:
                // the server broke it off; what follows is the stream again.
                m_sub.clear();
                m_state = State::Iac;
                const QByteArray rest(1, c);
                // Handled as the byte after an IAC in the data.
                decode(rest, data);
            }
            break;
        }
    }
}
