/*
 * Keeps the last register words seen per station, fed by observe() with each finished transaction
 * and read back through value(). Results that are not ok change nothing, and a register never seen
 * gives nullopt, so 0 is a real value.
 */
#include "moduleknowledge.h"

void ModuleKnowledge::observe(const ModbusResult &result)
{
    if (!result.ok())
        return;
    const ModbusRequest &asked = result.request;
    QHash<quint16, quint16> &known = m_values[asked.station];
    switch (asked.function) {
    case ModbusRequest::kReadHolding:
        // The shorter of the two lengths rules: 4 registers asked from 40 but 3 received fill 40
        // to 42.
        for (int i = 0; i < std::min(int(asked.count), int(result.registers.size())); ++i)
            known.insert(quint16(asked.first + i), result.registers.at(i));
        break;
    case ModbusRequest::kWriteSingle:
        // The echo says what the module took.
        if (!result.registers.isEmpty())
            known.insert(asked.first, result.registers.at(0));
        break;
    // The reply to this function carries only start and count, so the values sent are stored.
    case ModbusRequest::kWriteMultiple:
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
    // Cleared before the handler runs, so a handler that asks value() finds nothing.
    m_values.clear();
    if (m_forgotten)
        m_forgotten();
}

void ModuleKnowledge::moveStation(quint8 from, quint8 to)
{
    if (from == to)
        return;
    // Whatever was known at the new address is replaced, not merged.
    m_values.insert(to, m_values.take(from));
}

void ModuleKnowledge::forgetValue(quint8 station, quint16 reg)
{
    const auto module = m_values.find(station);
    if (module != m_values.end())
        module->remove(reg);
}
