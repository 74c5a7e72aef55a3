#include "cautocomm.h"
#include "ctlexit.h"
#include "ctlsession.h"
#include "frame.h"
#include "global.h"
#include "modulevalues.h"
#include "portmap.h"
#include "scanadvice.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTranslator>

#include <cmath>

namespace {

// The window's probe: five registers from 0000, to address 0, which every
// module answers; register 0001 of the reply is the module's own address.
const QString kProbeText = QStringLiteral("00 03 00 00 00 05");
constexpr int kProbeReplyLength = 15;
constexpr int kAddressIndex = 1; // register 0001 among the reply's registers

struct Target
{
    QString label;  // as the user knows it: COMn, or the path given
    QString device;
};

QVector<Target> scanTargets(CtlSession &session)
{
    QVector<Target> targets;
    QStringList asked = session.options().scanPorts;
    if (asked.isEmpty() && session.options().portGiven)
        asked << session.options().port;
    if (asked.isEmpty()) {
        // As the window scans: COM1 to COM16, those the map has a device for.
        const QStringList paths = PortMap::devicePaths();
        for (int n = cAutoComm::kFirstPort; n <= cAutoComm::kLastPort && n <= paths.size(); ++n) {
            if (!paths.at(n - 1).isEmpty())
                targets.append({QStringLiteral("COM%1").arg(n), paths.at(n - 1)});
        }
        return targets;
    }
    for (const QString &port : asked) {
        int number = 0;
        const QString device = CtlSession::deviceOf(port, &number);
        const QString label = number > 0 ? QStringLiteral("COM%1").arg(number) : port;
        if (device.isEmpty())
            session.progress(QStringLiteral("scan: %1 is not mapped to a device, left out").arg(label));
        else
            targets.append({label, device});
    }
    return targets;
}

std::chrono::milliseconds probeTimeout(int rate, qsizetype probeLength)
{
    // The window's wait for an answer to begin, and the answer's own time on the line.
    const double replyMs = std::ceil(kProbeReplyLength * 10 * 1000.0 / rate);
    return std::chrono::milliseconds(cAutoComm::ProbeWaitMs(probeLength, rate) + qint64(replyMs));
}

// The window's checklist in the English of its translation.
QString checklist(bool parityToo)
{
    QTranslator english;
    const bool loaded = english.load(QStringLiteral(":/kt60ctl/i18n/kt60tool_en.qm"));
    return ScanAdvice::checklist(parityToo ? QStringLiteral("every parity was tried, at one stop bit")
                                           : QStringLiteral("--parity-too tries each parity"),
                                 loaded ? &english : nullptr);
}

QJsonObject tryJson(const Target &target, const ModuleSession::Settings &s, const QString &result, const QString &detail)
{
    QJsonObject j;
    j.insert(QStringLiteral("port"), target.label);
    j.insert(QStringLiteral("device"), target.device);
    j.insert(QStringLiteral("rate"), s.baud);
    j.insert(QStringLiteral("parity"), valueText(ValueKind::Parity, quint16(s.parity)));
    j.insert(QStringLiteral("result"), result);
    if (!detail.isEmpty())
        j.insert(QStringLiteral("detail"), detail);
    return j;
}

} // namespace

int runScan(CtlSession &session)
{
    const CtlOptions &o = session.options();
    const QVector<Target> targets = scanTargets(session);
    if (targets.isEmpty())
        return session.fail(kExitPort, QStringLiteral("scan: no port to try"));
    // The ports of this scan are COM1, COM2 ... in the order given.
    QStringList devices;
    for (const Target &t : targets)
        devices << t.device;
    qputenv("KT60_PORTS", devices.join(QLatin1Char(',')).toLocal8Bit());

    const QVector<int> rates = o.scanRates.isEmpty() ? cAutoComm().RateList() : o.scanRates;
    // none first, as the window scans; the others only when asked.
    const QVector<int> parities = o.parityToo ? QVector<int>{0, 2, 1} : QVector<int>{0};
    const QByteArray probe = CompleteRequest(kProbeText);

    bool anyOpened = false;
    int dubious = 0;
    // Each try, for the JSON object of a scan that found nothing.
    QJsonArray tries;
    const auto report = [&](int status) {
        if (o.json) {
            QJsonObject root;
            root.insert(QStringLiteral("tries"), tries);
            session.printJson(session.withFailure(root));
        }
        return status;
    };
    for (int i = 0; i < targets.size(); ++i) {
        const Target &target = targets.at(i);
        const QString where = target.label == target.device
                                  ? target.label
                                  : QStringLiteral("%1 (%2)").arg(target.label, target.device);
        bool portGone = false;
        for (int rate : rates) {
            if (portGone)
                break;
            for (int parity : parities) {
                ModuleSession::Settings s;
                s.port = i + 1;
                s.baud = rate;
                s.parity = parity;
                const QString tried = QStringLiteral("scan: %1 at %2").arg(where, CtlSession::lineText(s));
                QString why;
                if (!session.line().open(s, &why)) {
                    session.progress(QStringLiteral("%1: %2").arg(tried, why));
                    tries.append(tryJson(target, s, QStringLiteral("not opened"), why));
                    // A rate the port layer lacks says nothing of the port.
                    portGone = Global::LookupBaudCode(rate) >= 0;
                    break;
                }
                anyOpened = true;
                // The try is shown while it runs (at 300 bit/s it takes seconds);
                // its end completes the line.
                session.progressStart(tried + QStringLiteral(": "));
                ModbusRequest request = *ModbusRequest::fromRtuFrame(probe);
                request.completion = ModbusRequest::Completion::Immediate;
                session.line().setTimeout(o.timeoutGiven ? o.timeout : probeTimeout(rate, probe.size()));
                const ModbusResult r = session.line().transact(request);
                session.line().close();
                if (session.interrupted()) {
                    // Cut short: no answer, and no sign of a dubious one either.
                    session.progress(QStringLiteral("stopped"));
                    return report(session.failStopped(QStringLiteral("scan")));
                }
                if (r.ok()) {
                    const int address = r.value(kAddressIndex);
                    session.progress(QStringLiteral("answer %1").arg(GetHEXString(r.reply)));
                    const QString parityName = valueText(ValueKind::Parity, quint16(parity));
                    if (o.json) {
                        QJsonObject j;
                        j.insert(QStringLiteral("port"), target.label);
                        j.insert(QStringLiteral("device"), target.device);
                        j.insert(QStringLiteral("rate"), rate);
                        j.insert(QStringLiteral("parity"), parityName);
                        j.insert(QStringLiteral("address"), address);
                        session.printJson(j);
                    } else {
                        session.out() << "port " << target.label << Qt::endl
                                      << "device " << target.device << Qt::endl
                                      << "rate " << rate << Qt::endl
                                      << "parity " << parityName << Qt::endl
                                      << "address " << address << Qt::endl;
                    }
                    return kExitDone;
                }
                if (r.outcome == ModbusOutcome::Timeout) {
                    session.progress(QStringLiteral("no answer"));
                    tries.append(tryJson(target, s, QStringLiteral("no answer"), QString()));
                } else {
                    // Bytes came, but no answer of a module: the window would
                    // stop here; the command line says so and goes on.
                    ++dubious;
                    session.progress(QStringLiteral("dubious, %1").arg(CtlSession::describe(r)));
                    tries.append(tryJson(target, s, QStringLiteral("dubious"), CtlSession::describe(r)));
                }
            }
        }
    }
    if (!anyOpened)
        return report(session.fail(kExitPort, QStringLiteral("scan: none of the ports could be opened")));
    // As the window ends a scan that found nothing: with what to check.
    const QString advice = checklist(o.parityToo);
    if (dubious > 0)
        return report(session.fail(kExitRejected,
                                   QStringLiteral("scan: no module found; %1 dubious answers. %2").arg(dubious).arg(advice)));
    return report(session.fail(kExitNoAnswer, QStringLiteral("scan: no module found. %1").arg(advice)));
}
