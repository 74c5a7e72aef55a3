#include "ctlexit.h"
#include "ctlsession.h"
#include "modulevalues.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Something answered at an address, but not as a module does.
struct Dubious
{
    int address;
    QString reason; // outcomeName, or "late"
    QString text;
};

} // namespace

int runBusScan(CtlSession &session)
{
    const CtlOptions &o = session.options();
    if (!session.openLine())
        return kExitPort;
    const ModuleValue *addressValue = findModuleValue(QStringLiteral("address"));

    QVector<Dubious> dubious;
    int timedOut = 0;
    // A reply after a time-out comes before the next request goes: it
    // belongs to the address that timed out last.
    QObject::connect(session.line().master(), &ModbusMaster::lateInput, &session.line(),
                     [&](const QByteArray &start, qint64 total) {
                         dubious.append({timedOut, QStringLiteral("late"),
                                         QStringLiteral("a reply after the time-out (%1)")
                                             .arg(ModbusMaster::runText(start, total))});
                     });

    QJsonArray modules;
    int found = 0;
    int cutShort = kExitDone; // the status of a scan the line or a signal ended early
    for (int address = o.from; address <= o.to && cutShort == kExitDone; ++address) {
        session.setStation(address);
        QVector<quint16> values;
        const ModbusResult r = session.readRegisters(addressValue->reg, 1, values);
        if (r.ok()) {
            ++found;
            if (o.json) {
                QJsonObject m;
                m.insert(QStringLiteral("address"), address);
                m.insert(QStringLiteral("register"), int(values.first()));
                modules.append(m);
            } else {
                session.out() << "address " << address << Qt::endl;
            }
            if (values.first() != address) {
                session.progress(QStringLiteral("bus-scan: station %1 holds %2 in its address register")
                                     .arg(address)
                                     .arg(values.first()));
            }
        } else if (r.outcome == ModbusOutcome::Timeout) {
            timedOut = address;
        } else {
            // What was found so far is still reported.
            if (r.outcome == ModbusOutcome::LineLost || r.outcome == ModbusOutcome::Cancelled)
                cutShort = session.failRequest(QStringLiteral("bus-scan at address %1").arg(address), r);
            else
                dubious.append({address, outcomeName(r.outcome), CtlSession::describe(r)});
        }
    }
    // The last address's grace: closing the line reports what came in it.
    if (timedOut == o.to && cutShort == kExitDone)
        session.line().pause(session.line().timeout());
    session.line().close();

    for (const Dubious &d : std::as_const(dubious))
        session.progress(QStringLiteral("bus-scan: address %1 dubious: %2").arg(d.address).arg(d.text));
    session.progress(QStringLiteral("bus-scan: addresses %1 to %2 on %3 at %4: modules found %5, dubious %6")
                         .arg(o.from)
                         .arg(o.to)
                         .arg(session.portName(), CtlSession::lineText(session.line().settings()))
                         .arg(found)
                         .arg(dubious.size()));
    int status = cutShort;
    if (status == kExitDone && found == 0) {
        status = session.fail(dubious.isEmpty() ? kExitNoAnswer : kExitRejected,
                              QStringLiteral("bus-scan: no module found"));
    }
    if (o.json) {
        QJsonArray list;
        for (const Dubious &d : std::as_const(dubious)) {
            QJsonObject j;
            j.insert(QStringLiteral("address"), d.address);
            j.insert(QStringLiteral("reason"), d.reason);
            j.insert(QStringLiteral("detail"), d.text);
            list.append(j);
        }
        QJsonObject root;
        root.insert(QStringLiteral("modules"), modules);
        root.insert(QStringLiteral("dubious"), list);
        session.printJson(status == kExitDone ? root : session.withFailure(root));
    }
    return status;
}
