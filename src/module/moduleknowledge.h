#pragma once

#include "modbusrequest.h"

#include <QHash>
#include <QtGlobal>

#include <functional>
#include <optional>

// What is known of the modules on the line: the register values that
// a good reply has shown (a read's data, a write's echo), by the station
// address they were asked at. A value typed into a box or chosen in a list
// is no knowledge of the module.
class ModuleKnowledge
{
public:
    // Takes what a good reply shows; any other outcome shows nothing.
    void observe(const ModbusResult &result);
    std::optional<quint16> value(quint8 station, quint16 reg) const;
    // The module at from now answers at to.
    void moveStation(quint8 from, quint8 to);
    // Nothing is known of reg at station any more.
    void forgetValue(quint8 station, quint16 reg);
    // Another module may be on the line now.
    void forget();
    // Called after every forget(): whatever shows the last module's values
    // no longer shows this one's.
    void setForgetHandler(std::function<void()> handler) { m_forgotten = std::move(handler); }

private:
    QHash<quint8, QHash<quint16, quint16>> m_values;
    std::function<void()> m_forgotten;
};
