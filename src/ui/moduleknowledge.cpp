/*
 * Remembers register values by station, learned from successful exchanges that observe() is given.
 * Reads, single writes and multiple writes each yield their values differently; value() looks them
 * up without creating entries.
 */
#include "moduleknowledge.h"
#include "registerwords.h"

namespace {

constexpr quint8 kRead = 0x03;
constexpr quint8 kWriteSingle = 0x06;
constexpr quint8 kWriteMultiple = 0x10;

} // namespace

void ModuleKnowledge::observe(const ModbusResult &result)
{
    if (!result.ok())
        return;
    const RequestRegisters asked = requestRegisters(result.request.frame);
    if (!asked.valid)
        return;
    QHash<quint16, quint16> &known = m_values[result.request.address()];
    switch (asked.function) {
    case kRead: {
        const QVector<quint16> words = readReplyRegisters(result.reply);
        // Bounded by the shorter of request and reply. A read of 2 registers from 10 stores its
        // words under 10 and 11.
        for (int i = 0; i < std::min(asked.count, int(words.size())); ++i)
            known.insert(quint16(asked.first + i), words.at(i));
        break;
    }
    case kWriteSingle: {
        // The echo says what the module took.
        const RequestRegisters echo = requestRegisters(result.reply);
        if (echo.valid)
            known.insert(echo.first, echo.values.at(0));
        break;
    }
    case kWriteMultiple:
        // The reply to a multiple write carries no values, so they are taken from the request.
        for (int i = 0; i < asked.values.size(); ++i)
            known.insert(quint16(asked.first + i), asked.values.at(i));
        break;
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
    // Called after the clearing, so the callback finds nothing known any more.
    if (m_forgotten)
        m_forgotten();
}

void ModuleKnowledge::moveStation(quint8 from, quint8 to)
{
    if (from == to)
        return;
    // take() removes the old entry, and insert() replaces whatever was known of the new station.
    // If nothing was known of the old one, the new one ends up empty.
    m_values.insert(to, m_values.take(from));
}

void ModuleKnowledge::forgetValue(quint8 station, quint16 reg)
{
    const auto module = m_values.find(station);
    if (module != m_values.end())
        module->remove(reg);
}
