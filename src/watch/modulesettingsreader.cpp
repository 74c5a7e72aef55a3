/*
 * Reads a module's settings as a batch of separate register reads and gathers the answers in one
 * object. start() submits a request for each table entry, and take() files its outcome under the
 * entry's name, as a value or as a failure. When no answer is pending, finished goes out once with
 * what was gathered.
 */
#include "modulesettingsreader.h"

#include "modbusmaster.h"
#include "moduleregisters.h"
#include "valuecodec.h"

namespace {

struct Item
{
    // Ties the entry to its branch in take(): a name without a branch there would have its value
    // dropped.
    const char *name;
    ModuleRegister reg;
    quint16 count;
};

constexpr Item kItems[] = {
    {"id", ModuleRegister::Id, 1},         {"offsets", ModuleRegister::Offset1, 2},
    {"rate", ModuleRegister::Rate, 1},     {"parity", ModuleRegister::Parity, 1},
    {"stop", ModuleRegister::StopBits, 1},
};

} // namespace

ModuleSettingsReader::ModuleSettingsReader(ModbusMaster *master, QObject *parent)
    : QObject(parent), m_master(master)
{
}

bool ModuleSettingsReader::start(quint8 address)
{
    if (!m_master || isBusy())
        return false;
    m_settings = Settings();
    m_done = false;
    m_lastId = 0;
    // Set to the whole batch before the first submit, so no answer can bring it to zero while
    // requests are still to be made.
    m_pending = int(std::size(kItems));
    for (const Item &item : kItems) {
        ModbusRequest r = ModbusRequest::readRegisters(address, registerNumber(item.reg), item.count);
        r.completion = ModbusRequest::Completion::Immediate;
        const QString name = QLatin1String(item.name);
        // Even on a closed port the outcome comes after submit has returned.
        const quint64 id = m_master->submit(r, this, [this, name](const ModbusResult &result) { take(name, result); });
        if (id != 0)
            m_lastId = id;
    }
    return true;
}

void ModuleSettingsReader::take(const QString &name, const ModbusResult &result)
{
    // Failures count too, so one unread setting does not hold back the others.
    --m_pending;
    if (!result.ok()) {
        m_settings.failures.insert(name, outcomeName(result.outcome));
    } else if (name == QLatin1String("id")) {
        m_settings.id = result.value(0);
    } else if (name == QLatin1String("offsets")) {
        m_settings.offset1 = result.value(0, true);
        m_settings.offset2 = result.value(1, true);
    } else if (name == QLatin1String("rate")) {
        m_settings.rateIndex = result.value(0);
    } else if (name == QLatin1String("parity")) {
        m_settings.parityIndex = result.value(0);
    } else if (name == QLatin1String("stop")) {
        m_settings.stopIndex = result.value(0);
    }
    if (m_pending == 0 && !m_done) {
        // Set before the signal, so it already holds when a directly connected slot runs.
        m_done = true;
        emit finished(m_settings);
    }
}
