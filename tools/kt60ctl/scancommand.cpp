#include "cautocomm.h"
#include "ctlexit.h"
#include "ctlsession.h"
#include "frame.h"
#include "modulevalues.h"
#include "registerwords.h"
#include "scanadvice.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTranslator>

#include <optional>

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
        const QStringList paths = ModuleSession::devicePaths();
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

// The window's checklist in the English of its translation.
QString checklist(bool parityToo)
{
    QTranslator english;
    const bool loaded = english.load(QStringLiteral(":/kt60ctl/i18n/kt60tool_en.qm"));
    return ScanAdvice::checklist(parityToo ? QStringLiteral("every parity was tried, at one stop bit")
                                           : QStringLiteral("--parity-too tries each parity"),
                                 loaded ? &english : nullptr);
}

// What the bytes that answered the probe are: a module's reply to it, or
// what the command line calls any other reply.
ModbusResult judgeAnswer(const QByteArray &probe, const QByteArray &data)
{
    ModbusResult r;
    r.request = *ModbusRequest::fromRtuFrame(probe);
    r.reply = data;
    r.replyStation = data.isEmpty() ? 0 : quint8(data.at(0));
    const int n = int(data.size());
    if (n < 4 || !CheckCRC(data, n)) {
        r.outcome = ModbusOutcome::CrcError;
    } else if (quint8(data.at(1)) == (r.request.function | 0x80)) {
        r.outcome = ModbusOutcome::Exception;
        r.exceptionCode = quint8(data.at(2));
    } else if (n != kProbeReplyLength || quint8(data.at(1)) != r.request.function
               || quint8(data.at(2)) != 2 * r.request.count) {
        r.outcome = ModbusOutcome::WrongReply;
    } else {
        r.outcome = ModbusOutcome::Reply;
        r.registers = readReplyRegisters(data);
    }
    return r;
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
    if (const int status = runNetworkScan(session); status >= 0)
        return status;
    const QVector<Target> targets = scanTargets(session);
    if (targets.isEmpty())
        return session.fail(kExitPort, QStringLiteral("scan: no port to try"));
    // The ports of this scan are COM1, COM2 ... in the order given.
    QStringList devices;
    for (const Target &t : targets)
        devices << t.device;
    qputenv("KT60_PORTS", devices.join(QLatin1Char(',')).toLocal8Bit());

    // The window's scanner walks COM1 to COMn of this scan, each rate, and
    // with --parity-too each parity, with the window's waits, through the
    // master, which has the line for the scan.
    cAutoComm scanner;
    scanner.setPorts(1, qint32(targets.size()));
    scanner.setRates(o.scanRates);
    if (o.parityToo)
        scanner.setLineModes({{0, 0}, {0, 2}, {0, 1}});
    if (o.timeoutGiven)
        scanner.setProbeWait(o.timeout);
    const QByteArray probe = CompleteRequest(kProbeText);
    ModuleSession &line = session.line();
    ModbusMaster &master = *line.master();
    line.close();
    scanner.InitComm(&master, probe);

    bool probeSent = false;
    ModuleSession::Settings s;
    Target target;
    QString where;
    // The answer the scan stopped at; it is a module's, or dubious.
    std::optional<ModbusResult> answer;
    // Each try, for the JSON object of a scan that found nothing.
    QJsonArray tries;
    QObject::connect(&master, &ModbusMaster::requestSent, &scanner, [&] { probeSent = true; });
    QObject::connect(&scanner, &cAutoComm::StartDetect, &scanner, [&](int port, int rate) {
        target = targets.at(port - 1);
        where = target.label == target.device ? target.label
                                              : QStringLiteral("%1 (%2)").arg(target.label, target.device);
        s = ModuleSession::Settings{};
        s.port = port;
        s.baud = rate;
        s.parity = scanner.lineMode().Parity;
        s.stop = scanner.lineMode().StopBit;
        probeSent = false;
        // The try is shown while it runs (at 300 bit/s it takes seconds); its
        // end completes the line.
        session.progressStart(QStringLiteral("scan: %1 at %2: ").arg(where, CtlSession::lineText(s)));
    });
    QObject::connect(&scanner, &cAutoComm::EndDetect, &scanner, [&](int, int rate, bool isOK) {
        if (isOK)
            return;
        if (probeSent) {
            session.progress(QStringLiteral("no answer"));
            tries.append(tryJson(target, s, QStringLiteral("no answer"), QString()));
            return;
        }
        const QString why = !ModuleSession::takesRate(rate)
                                ? QStringLiteral("no port of the tool takes %1 bit/s").arg(rate)
                                : openFailureText(master.transport() ? master.transport()->openError() : QString());
        session.progress(why);
        tries.append(tryJson(target, s, QStringLiteral("not opened"), why));
    });
    QObject::connect(&scanner, &cAutoComm::RecvData, &scanner, [&](QByteArray &data, bool &isContinue) {
        // The window's rule: whatever came is the answer, and the scan ends at it.
        isContinue = false;
        answer = judgeAnswer(probe, data);
        if (answer->ok()) {
            session.progress(QStringLiteral("answer %1").arg(GetHEXString(data)));
        } else {
            session.progress(QStringLiteral("dubious, %1").arg(CtlSession::describe(*answer)));
            tries.append(tryJson(target, s, QStringLiteral("dubious"), CtlSession::describe(*answer)));
        }
    });
    scanner.RunAutoDetect(ModuleSession::kInterruptCheck, [&] { return session.interrupted(); });

    const auto report = [&](int status) {
        if (o.json) {
            QJsonObject root;
            root.insert(QStringLiteral("tries"), tries);
            session.printJson(session.withFailure(root));
        }
        return status;
    };
    if (session.interrupted()) {
        // Cut short: no answer, and no sign of a dubious one either.
        session.progress(QStringLiteral("stopped"));
        return report(session.failStopped(QStringLiteral("scan")));
    }
    if (answer && answer->ok()) {
        const int address = answer->value(kAddressIndex);
        const QString parityName = valueText(ValueKind::Parity, quint16(s.parity));
        if (o.json) {
            QJsonObject j;
            j.insert(QStringLiteral("port"), target.label);
            j.insert(QStringLiteral("device"), target.device);
            j.insert(QStringLiteral("rate"), s.baud);
            j.insert(QStringLiteral("parity"), parityName);
            j.insert(QStringLiteral("address"), address);
            session.printJson(j);
        } else {
            session.out() << "port " << target.label << Qt::endl
                          << "device " << target.device << Qt::endl
                          << "rate " << s.baud << Qt::endl
                          << "parity " << parityName << Qt::endl
                          << "address " << address << Qt::endl;
        }
        return kExitDone;
    }
    bool opened = false;
    for (const QJsonValue &t : std::as_const(tries))
        opened = opened || t.toObject().value(QStringLiteral("result")).toString() != QLatin1String("not opened");
    if (!opened)
        return report(session.fail(kExitPort, QStringLiteral("scan: none of the ports could be opened")));
    // As the window ends a scan that found nothing: with what to check.
    const QString advice = checklist(o.parityToo);
    if (answer) {
        return report(session.fail(kExitRejected, QStringLiteral("scan: no module found; %1 at %2 answered, "
                                                                 "but not as a module: %3. %4")
                                                      .arg(where, CtlSession::lineText(s),
                                                           CtlSession::describe(*answer), advice)));
    }
    return report(session.fail(kExitNoAnswer, QStringLiteral("scan: no module found. %1").arg(advice)));
}
