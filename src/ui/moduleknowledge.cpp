#include "moduleknowledge.h"

namespace {

constexpr quint8 kRead = 0x03;
constexpr quint8 kWriteSingle = 0x06;
constexpr quint8 kWriteMultiple = 0x10;

quint16 word(const QByteArray &bytes, int at)
{
    return quint16((quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1)));
}

} // namespace

void ModuleKnowledge::observe(const ModbusResult &result)
{
    if (!result.ok())
        return;
    const QByteArray &frame = result.request.frame;
    const QByteArray &reply = result.reply;
    if (frame.size() < 8)
        return;
    QHash<quint16, quint16> &known = m_values[result.request.address()];
    const quint16 reg = word(frame, 2);
    switch (result.request.function()) {
    case kRead: {
        if (reply.size() < 5)
            return;
        const int count = std::min<int>(word(frame, 4), quint8(reply.at(2)) / 2);
        for (int i = 0; i < count && 3 + 2 * i + 1 < reply.size() - 2; ++i)
            known.insert(quint16(reg + i), word(reply, 3 + 2 * i));
        break;
    }
    case kWriteSingle:
        // The echo says what the module took.
        if (reply.size() >= 8)
            known.insert(word(reply, 2), word(reply, 4));
        break;
    case kWriteMultiple: {
        const int count = word(frame, 4);
        for (int i = 0; i < count && 7 + 2 * i + 1 < frame.size() - 2; ++i)
            known.insert(quint16(reg + i), word(frame, 7 + 2 * i));
        break;
    }
    default:
        break;
    }
}

std::optional<quint16> ModuleKnowledge::value(quint8 station, quint16 reg) const
{
    const auto module = m_values.constFind(station);
    if (module == m_values.constEnd())
        return std::nullopt;
    const auto it = module->constFind(reg);
    if (it == module->constEnd())
        return std::nullopt;
    return *it;
}

void ModuleKnowledge::forget()
{
    m_values.clear();
    if (m_forgotten)
        m_forgotten();
}

void ModuleKnowledge::moveStation(quint8 from, quint8 to)
{
    if (from == to)
        return;
    m_values.insert(to, m_values.take(from));
}

void ModuleKnowledge::forgetValue(quint8 station, quint16 reg)
{
    const auto module = m_values.find(station);
    if (module != m_values.end())
        module->remove(reg);
}
