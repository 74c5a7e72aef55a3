#include "busscanner.h"
#include "ctlexit.h"
#include "ctlsession.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

namespace {

// The dubious answer as a result of the station read, for the words the
// command line gives every rejected reply.
ModbusResult resultOf(const BusScanner::Dubious &d)
{
    ModbusResult r;
    r.request = ModbusRequest::readRegisters(quint8(d.address), 0, 1);
    r.outcome = d.outcome;
    r.reply = d.reply;
    r.exceptionCode = d.exceptionCode;
    r.replyStation = d.reply.isEmpty() ? quint8(d.address) : quint8(d.reply.at(0));
    return r;
}

// Runs the scan to its end; the stop signal stops it.
BusScanner::End runScanner(CtlSession &session, BusScanner &scanner)
{
    QEventLoop loop;
    BusScanner::End end = BusScanner::End::Stopped;
    QObject::connect(&scanner, &BusScanner::finished, &loop, [&](BusScanner::End e) {
        end = e;
        loop.quit();
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (session.interrupted())
            scanner.stop();
    });
    watch.start(ModuleSession::kInterruptCheck);
    if (session.interrupted() || !scanner.start())
        return BusScanner::End::Stopped;
    loop.exec();
    return end;
}

} // namespace

int runBusScan(CtlSession &session)
{
    const CtlOptions &o = session.options();
    if (!session.openLine())
        return kExitPort;

    // The window's scanner, with its waits: each address its request's line
    // time and the time-out, no grace after a silent one; a late reply meets
    // the next request and is dubious there.
    BusScanner scanner(session.line().master());
    scanner.setRange(o.from, o.to);
    scanner.setBaudrate(session.line().settings().baud);
    scanner.setTimeout(session.line().timeout());
    QJsonArray modules;
    QObject::connect(&scanner, &BusScanner::moduleFound, &scanner, [&](int index) {
        const BusScanner::Module &m = scanner.modules().at(index);
        if (o.json) {
            QJsonObject j;
            j.insert(QStringLiteral("address"), m.address);
            j.insert(QStringLiteral("register"), m.addressRegister);
            modules.append(j);
        } else {
            session.out() << "address " << m.address << Qt::endl;
        }
        if (m.addressRegister != m.address) {
            session.progress(QStringLiteral("bus-scan: station %1 holds %2 in its address register")
                                 .arg(m.address)
                                 .arg(m.addressRegister));
        }
    });
    const BusScanner::End end = runScanner(session, scanner);
    session.line().close();

    int status = kExitDone; // the status of a scan the line or a signal ended early
    if (end != BusScanner::End::Done) {
        ModbusResult r;
        r.request = ModbusRequest::readRegisters(quint8(scanner.current()), 0, 1);
        r.outcome = end == BusScanner::End::Stopped ? ModbusOutcome::Cancelled : scanner.failure();
        // What was found so far is still reported.
        status = session.failRequest(QStringLiteral("bus-scan at address %1").arg(scanner.current()), r);
    }
    const QVector<BusScanner::Dubious> &dubious = scanner.dubious();
    for (const BusScanner::Dubious &d : dubious) {
        session.progress(QStringLiteral("bus-scan: address %1 dubious: %2")
                             .arg(d.address)
                             .arg(CtlSession::describe(resultOf(d))));
    }
    session.progress(QStringLiteral("bus-scan: addresses %1 to %2 on %3 at %4: modules found %5, dubious %6")
                         .arg(o.from)
                         .arg(o.to)
                         .arg(session.portName(), CtlSession::lineText(session.line().settings()))
                         .arg(scanner.modules().size())
                         .arg(dubious.size()));
    if (status == kExitDone && scanner.modules().isEmpty()) {
        status = session.fail(dubious.isEmpty() ? kExitNoAnswer : kExitRejected,
                              QStringLiteral("bus-scan: no module found"));
    }
    if (o.json) {
        QJsonArray list;
        for (const BusScanner::Dubious &d : dubious) {
            QJsonObject j;
            j.insert(QStringLiteral("address"), d.address);
            j.insert(QStringLiteral("reason"), outcomeName(d.outcome));
            j.insert(QStringLiteral("detail"), CtlSession::describe(resultOf(d)));
            list.append(j);
        }
        QJsonObject root;
        root.insert(QStringLiteral("modules"), modules);
        root.insert(QStringLiteral("dubious"), list);
        session.printJson(status == kExitDone ? root : session.withFailure(root));
    }
    return status;
}
