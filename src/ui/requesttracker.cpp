/*
 * Passes requests to the transaction layer and keeps each handler under the id that submit
 * returned, until a finished signal brings a result with that id. Refusals and answers alike go
 * through deliver, which posts the handler to the event loop.
 */
#include "requesttracker.h"

#include "modbusmaster.h"

RequestTracker::RequestTracker(QObject *parent) : QObject(parent) {}

void RequestTracker::submit(ModbusMaster *master, const ModbusRequest &request, Handler handler)
{
    if (!master) {
        ModbusResult cancelled;
        cancelled.request = request;
        cancelled.outcome = ModbusOutcome::Cancelled;
        deliver(cancelled, std::move(handler));
        return;
    }
    if (master != m_master) {
        if (m_master)
            disconnect(m_master, nullptr, this, nullptr);
        m_master = master;
        connect(master, &ModbusMaster::finished, this, &RequestTracker::master_Finished);
    }
    const quint64 id = master->submit(request);
    if (id == 0) {
        // Refused for a full queue; the layer's own report (id 0) is
        // no one's in particular.
        ModbusResult refused;
        refused.request = request;
        refused.outcome = ModbusOutcome::QueueFull;
        deliver(refused, std::move(handler));
        return;
    }
    // The outcome comes after submit has returned, even on a closed port.
    m_handlers.insert(id, std::move(handler));
}

void RequestTracker::master_Finished(const ModbusResult &result)
{
    const auto it = m_handlers.find(result.id);
    if (it == m_handlers.end())
        return;
    // The entry leaves the hash before the handler runs, so pending no longer counts a request
    // whose handler is still queued.
    Handler handler = std::move(*it);
    m_handlers.erase(it);
    deliver(result, std::move(handler));
}

void RequestTracker::deliver(const ModbusResult &result, Handler handler)
{
    // With this as the context object, Qt drops the queued call if the tracker is destroyed first.
    QMetaObject::invokeMethod(
        this, [result, handler = std::move(handler)] { handler(result); }, Qt::QueuedConnection);
}
