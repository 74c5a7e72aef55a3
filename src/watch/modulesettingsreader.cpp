#include "modulesettingsreader.h"

#include "modbusmaster.h"
#include "moduleregisters.h"
#include "registerwords.h"
#include "valuecodec.h"

namespace {

struct Item
{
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

ModuleSettingsReader::ModuleSettingsReader(ModbusMaster *master, int tag, QObject *parent)
    : QObject(parent), m_master(master), m_tag(tag)
{
    if (m_master)
        connect(m_master, &ModbusMaster::finished, this, &ModuleSettingsReader::take);
}

bool ModuleSettingsReader::start(quint8 address)
{
    if (!m_master || isBusy())
        return false;
    m_settings = Settings();
    m_done = false;
    QVector<ModbusRequest> requests;
    for (const Item &item : kItems) {
        ModbusRequest r = ModbusRequest::readRegisters(address, registerNumber(item.reg), item.count);
        r.completion = ModbusRequest::Completion::Immediate;
        r.tag = m_tag;
        requests.append(r);
    }
    m_lastId = 0;
    for (int i = 0; i < requests.size(); ++i) {
        // Even on a closed port the outcome comes after submit has returned.
        const quint64 id = m_master->submit(requests.at(i));
        const QString name = QLatin1String(kItems[i].name);
        if (id == 0) {
            m_settings.failures.insert(name, outcomeName(ModbusOutcome::QueueFull));
            continue;
        }
        m_pending.insert(id, name);
        m_lastId = id;
    }
    if (m_pending.isEmpty() && !m_done) {
        m_done = true;
        emit finished(m_settings);
    }
    return true;
}

void ModuleSettingsReader::take(const ModbusResult &result)
{
    const auto it = m_pending.find(result.id);
    if (it == m_pending.end())
        return;
    const QString name = *it;
    m_pending.erase(it);
    if (!result.ok()) {
        m_settings.failures.insert(name, outcomeName(result.outcome));
    } else if (name == QLatin1String("id")) {
        m_settings.id = replyRegisterValue(result.reply, 0, false);
    } else if (name == QLatin1String("offsets")) {
        m_settings.offset1 = replyRegisterValue(result.reply, 0, true);
        m_settings.offset2 = replyRegisterValue(result.reply, 1, true);
    } else if (name == QLatin1String("rate")) {
        m_settings.rateIndex = replyRegisterValue(result.reply, 0, false);
    } else if (name == QLatin1String("parity")) {
        m_settings.parityIndex = replyRegisterValue(result.reply, 0, false);
    } else if (name == QLatin1String("stop")) {
        m_settings.stopIndex = replyRegisterValue(result.reply, 0, false);
    }
    if (m_pending.isEmpty() && !m_done) {
        m_done = true;
        emit finished(m_settings);
    }
}
