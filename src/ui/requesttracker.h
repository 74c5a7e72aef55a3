#pragma once

#include "modbusrequest.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <functional>

class ModbusMaster;

// Requests of the window's tools through the transaction layer, each with the
// function that takes its outcome. The function runs from the event loop,
// after the layer has finished emitting, so that it may close the port or ask
// the next request without the layer being in the middle of a step.
class RequestTracker : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const ModbusResult &result)>;

    explicit RequestTracker(QObject *parent = nullptr);

    // Queues request on master; handler gets its one outcome, also when the
    // layer refuses or cancels it. No master: the handler gets Cancelled.
    void submit(ModbusMaster *master, const ModbusRequest &request, Handler handler);
    // Requests asked and not yet answered.
    int pending() const { return int(m_handlers.size()); }

private:
    void master_Finished(const ModbusResult &result);
    void deliver(const ModbusResult &result, Handler handler);

    QPointer<ModbusMaster> m_master;
    QHash<quint64, Handler> m_handlers;
};
