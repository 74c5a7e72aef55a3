#include "cautocomm.h"
#include "ctlexit.h"
#include "ctlsession.h"
#include "modulevalues.h"
#include "networkaddress.h"
#include "tcpstreamtransport.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

constexpr int kProbeLength = 8;
constexpr std::chrono::milliseconds kSettleTime{50};

} // namespace

// scan on a network port. The window's probe (five registers from 0000 to
// address 0, which every module answers) goes out through the master. Where
// the tool sets the far line (RFC 2217) each rate is tried, and each parity
// with --parity-too; behind raw TCP or a gateway the line is the server's, so
// the probe goes out once, at whatever the server has set; through a Modbus
// TCP gateway it goes to the station of --address, not to 0. -1 when the scan
// is of local ports.
int runNetworkScan(CtlSession &session)
{
    const CtlOptions &o = session.options();
    bool network = false;
    for (const QString &p : o.scanPorts)
        network = network || NetworkAddress::looksLikeNetwork(CtlSession::deviceOf(p));
    if (network)
        return session.fail(kExitUsage, QStringLiteral("scan: a network port is scanned alone: --port ADDRESS"));
    if (!o.scanPorts.isEmpty() || !o.portGiven || !NetworkAddress::looksLikeNetwork(CtlSession::deviceOf(o.port)))
        return -1;
    ModuleSession &line = session.line();
    if (!session.openLine())
        return kExitPort;
    QVector<ModuleSession::Settings> tries;
    if (line.canSetLine()) {
        const QVector<qint32> rates = o.scanRates.isEmpty() ? cAutoComm().RateList() : o.scanRates;
        const QVector<int> parities = o.parityToo ? QVector<int>{0, 2, 1} : QVector<int>{line.settings().parity};
        for (int parity : parities) {
            for (qint32 rate : rates) {
                ModuleSession::Settings s = line.settings();
                s.baud = rate;
                s.parity = parity;
                s.stop = 0;
                tries.append(s);
            }
        }
    } else {
        if (!o.scanRates.isEmpty() || o.parityToo)
            session.note(QStringLiteral("scan: the line of %1 is the server's; only its own rate is tried")
                             .arg(session.portName()));
        tries.append(line.settings());
    }

    // A gateway takes unit id 0 for a broadcast and passes no reply back:
    // through one the probe goes to the station of --address.
    const bool gateway = line.networkTransport()->address().kind() == NetworkAddress::Kind::ModbusTcp;
    const int probeStation = gateway ? session.station() : 0;
    QJsonArray tried;
    std::optional<ModbusResult> dubious;
    for (const ModuleSession::Settings &s : std::as_const(tries)) {
        if (session.interrupted())
            return session.failStopped(QStringLiteral("scan"));
        const QString at = line.canSetLine() ? CtlSession::lineText(s) : QStringLiteral("the server's line");
        session.progressStart(QStringLiteral("scan: %1 at %2: ").arg(session.portName(), at));
        QString why;
        if (!line.open(s, &why)) {
            session.progress(why);
            return session.fail(kExitPort, QStringLiteral("scan: %1: %2").arg(session.portName(), why));
        }
        // The far port takes up the new rate before the probe goes.
        if (line.canSetLine() && !line.pause(kSettleTime))
            continue;
        ModbusRequest probe = ModbusRequest::readRegisters(quint8(probeStation), 0x0000, 5);
        probe.completion = ModbusRequest::Completion::Immediate;
        probe.timeout = o.timeoutGiven ? o.timeout
                                       : std::chrono::milliseconds(cAutoComm::ProbeWaitMs(kProbeLength, s.baud));
        const ModbusResult r = line.transact(probe);
        QJsonObject j;
        j.insert(QStringLiteral("port"), session.portName());
        if (line.canSetLine()) {
            j.insert(QStringLiteral("rate"), s.baud);
            j.insert(QStringLiteral("parity"), valueText(ValueKind::Parity, quint16(s.parity)));
        }
        if (r.ok()) {
            session.progress(QStringLiteral("answer %1").arg(ModbusMaster::runText(r.reply, r.reply.size())));
            const int address = r.value(1);
            if (o.json) {
                j.insert(QStringLiteral("address"), address);
                session.printJson(j);
            } else {
                session.out() << "port " << session.portName() << Qt::endl;
                if (line.canSetLine())
                    session.out() << "rate " << s.baud << Qt::endl
                                  << "parity " << valueText(ValueKind::Parity, quint16(s.parity)) << Qt::endl;
                session.out() << "address " << address << Qt::endl;
            }
            return kExitDone;
        }
        const bool silent = r.outcome == ModbusOutcome::Timeout;
        session.progress(silent ? QStringLiteral("no answer")
                                : QStringLiteral("dubious, %1").arg(CtlSession::describe(r)));
        j.insert(QStringLiteral("result"), silent ? QStringLiteral("no answer") : QStringLiteral("dubious"));
        if (!silent) {
            j.insert(QStringLiteral("detail"), CtlSession::describe(r));
            dubious = r;
        }
        tried.append(j);
        if (r.outcome == ModbusOutcome::LineLost || r.outcome == ModbusOutcome::Cancelled)
            break;
    }
    line.close();
    int status;
    if (session.interrupted())
        status = session.failStopped(QStringLiteral("scan"));
    else if (dubious)
        status = session.fail(kExitRejected, QStringLiteral("scan: no module found; %1 answered, but not as a module: %2")
                                                 .arg(session.portName(), CtlSession::describe(*dubious)));
    else
        status = session.fail(kExitNoAnswer, QStringLiteral("scan: no module found behind %1").arg(session.portName()));
    if (o.json) {
        QJsonObject root;
        root.insert(QStringLiteral("tries"), tried);
        session.printJson(session.withFailure(root));
    }
    return status;
}
