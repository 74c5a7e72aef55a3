#include "ctlexit.h"
#include "ctloptions.h"
#include "ctlsession.h"
#include "ctltime.h"
#include "moduleregisters.h"
#include "modulevalues.h"
#include "recordfile.h"
#include "stationlist.h"
#include "stationmonitor.h"
#include "stationpoller.h"
#include "stopsignals.h"
#include "watchpublisher.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QVarLengthArray>

#include <cstring>
#include <memory>

namespace {

const ModuleValue &channel(int i)
{
    // Looked up once, not on every poll.
    static const ModuleValue &first = *findModuleValue(QStringLiteral("ch1"));
    static const ModuleValue &second = *findModuleValue(QStringLiteral("ch2"));
    return i == 0 ? first : second;
}

// One poll as every output shows it: a line on stdout, a JSON object, a CSV
// row. Made once per poll and handed to each sink in turn, so that a further
// one (a publisher) takes the same rows.
struct WatchRow
{
    QString time;
    qint64 elapsedMs = 0;
    int station = 0;
    // Each value as the rows show it: its text on stdout ("-" without one),
    // in the CSV file (empty for a fault or none) and in JSON.
    QString shown[2] = {QStringLiteral("-"), QStringLiteral("-")};
    QString text[2];
    QJsonValue json[2];
    QString outcome;   // "ok", "fault", "timeout" ... as PollRecord names it
    qint64 responseMs = -1;
    QString alarm;     // the alarms in force: "ch1-high ch2-low"
    QVector<quint16> values; // the channels' registers as read (empty: none came)

    QString csv() const
    {
        return QStringList{time,
                           QString::number(elapsedMs / 1000.0, 'f', 3),
                           QString::number(station),
                           text[0],
                           text[1],
                           outcome,
                           responseMs >= 0 ? QString::number(responseMs) : QString(),
                           alarm}
            .join(QLatin1Char(','));
    }
    QJsonObject jsonObject(bool withAlarm) const
    {
        QJsonObject row;
        row.insert(QStringLiteral("time"), time);
        row.insert(QStringLiteral("elapsed_s"), elapsedMs / 1000.0);
        row.insert(QStringLiteral("station"), station);
        row.insert(QStringLiteral("ch1"), json[0].isUndefined() ? QJsonValue() : json[0]);
        row.insert(QStringLiteral("ch2"), json[1].isUndefined() ? QJsonValue() : json[1]);
        row.insert(QStringLiteral("outcome"), outcome);
        row.insert(QStringLiteral("response_ms"), responseMs >= 0 ? QJsonValue(responseMs) : QJsonValue());
        if (withAlarm)
            row.insert(QStringLiteral("alarm"), alarm);
        return row;
    }
    // The line on stdout, in UTF-8, made on the stack: a row is short.
    using LineBuffer = QVarLengthArray<char, 256>;
    void line(LineBuffer &out) const
    {
        appendText(out, time);
        appendText(out, " station ");
        appendNumber(out, station);
        for (int i = 0; i < 2; ++i) {
            out.append(' ');
            appendText(out, channel(i).name);
            out.append(' ');
            appendText(out, shown[i]);
        }
        out.append(' ');
        appendText(out, outcome);
        if (responseMs >= 0) {
            out.append(' ');
            appendNumber(out, responseMs);
            appendText(out, " ms");
        }
        if (!alarm.isEmpty()) {
            appendText(out, " alarm ");
            appendText(out, alarm);
        }
    }
    static void appendText(LineBuffer &out, const char *text) { out.append(text, qsizetype(std::strlen(text))); }
    static void appendNumber(LineBuffer &out, qint64 n)
    {
        char digits[24];
        char *const end = digits + sizeof digits;
        char *p = end;
        quint64 magnitude = n < 0 ? 0 - quint64(n) : quint64(n);
        do {
            *--p = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        if (n < 0)
            *--p = '-';
        out.append(p, end - p);
    }
    // Text as UTF-8; a row's is plain ASCII, taken over character by character.
    static void appendText(LineBuffer &out, QStringView text)
    {
        const qsizetype at = out.size();
        for (const QChar c : text) {
            if (c.unicode() >= 0x80) {
                out.resize(at);
                const QByteArray utf8 = text.toUtf8();
                out.append(utf8.constData(), utf8.size());
                return;
            }
            out.append(char(c.unicode()));
        }
    }
};

// The row of one poll of station, and its record for the monitor. Its JSON
// values and CSV texts only when asked (withJson): a plain watch needs none.
WatchRow makeRow(const ModbusResult &r, const QVector<quint16> &values, PollRecord &record, bool withJson)
{
    WatchRow row;
    for (int i = 0; i < values.size() && i < 2; ++i) {
        row.shown[i] = valueText(channel(i).kind, values.at(i));
        if (!withJson)
            continue;
        row.json[i] = valueJson(channel(i).kind, values.at(i));
        if (!row.json[i].isString())
            row.text[i] = row.shown[i];
    }
    row.values = values;
    row.station = record.station;
    row.outcome = record.outcomeText();
    row.responseMs = r.responseMs;
    return row;
}

// The --csv file, written a whole line at a time. The first write that fails
// ends the watch; a file deleted under it ends only the recording.
class CsvRecorder
{
public:
    UserFileError open(const QString &path) { return m_file.open(path); }
    // True while lines go to the file: the rows are made only then.
    bool recording() const { return m_file.isOpen(); }
    // False once a line could not be written.
    bool line(CtlSession &session, const QString &text)
    {
        if (!m_file.isOpen())
            return !m_error.failed();
        m_error = m_file.append(text.toUtf8() + '\n');
        if (!m_error.failed() && m_file.isDeleted()) {
            session.note(QStringLiteral("watch: %1 was deleted; the recording stopped, the reading goes on")
                             .arg(m_file.path()));
            m_file.close();
        }
        return !m_error.failed();
    }
    bool failed() const { return m_error.failed(); }
    // The end of the run: its status, or the failed write's.
    int end(CtlSession &session, int status) const
    {
        if (!m_error.failed())
            return status;
        return session.fail(kExitUsage,
                            QStringLiteral("watch: cannot write %1: %2").arg(m_file.path(), m_error.englishReason()));
    }

private:
    RecordFile m_file;
    UserFileError m_error;
};

// failed: the run's status when no poll answered; the JSON object then says
// why, as every failed run's does.
void printStatistics(CtlSession &session, int polls, const int *failed)
{
    const LinkStatistics &s = session.line().statistics();
    if (session.options().json) {
        QJsonObject o;
        o.insert(QStringLiteral("polls"), polls);
        o.insert(QStringLiteral("requests"), s.requests());
        o.insert(QStringLiteral("replies"), s.replies());
        o.insert(QStringLiteral("timeouts"), s.timeouts());
        o.insert(QStringLiteral("crc"), s.crcErrors());
        o.insert(QStringLiteral("exceptions"), s.exceptions());
        o.insert(QStringLiteral("rejected"), s.rejected());
        o.insert(QStringLiteral("lost"), s.lost());
        o.insert(QStringLiteral("response_ms"), s.lastResponseMs() >= 0 ? QJsonValue(s.lastResponseMs()) : QJsonValue());
        o.insert(QStringLiteral("median_ms"), s.medianResponseMs() >= 0 ? QJsonValue(s.medianResponseMs()) : QJsonValue());
        QJsonObject root;
        root.insert(QStringLiteral("statistics"), o);
        session.printJson(failed ? session.withFailure(root) : root);
        return;
    }
    session.out() << "statistics polls " << polls << " requests " << s.requests() << " replies " << s.replies()
                  << " timeouts " << s.timeouts() << " crc " << s.crcErrors() << " exceptions " << s.exceptions()
                  << " rejected " << s.rejected() << " lost " << s.lost();
    if (s.lastResponseMs() >= 0)
        session.out() << " response_ms " << s.lastResponseMs() << " median_ms " << s.medianResponseMs();
    session.out() << Qt::endl;
}

} // namespace

int runWatch(CtlSession &session)
{
    const CtlOptions &o = session.options();
    CsvRecorder csv;
    if (const UserFileError e = o.csvPath.isEmpty() ? UserFileError() : csv.open(o.csvPath); e.failed())
        return session.fail(kExitUsage, QStringLiteral("watch: cannot write %1: %2").arg(o.csvPath, e.englishReason()));
    if (!session.openLine())
        return kExitPort;
    // Each poll is one row: no retries; a line that went away is opened again.
    session.line().setRetries(0);
    session.line().master()->setAutoReopen(true);

    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer clock;
    clock.start();
    const bool headed = csv.line(session, QStringLiteral("# %1\n# start %2\n# port %3, %4\n# address %5\n"
                                                         "time,elapsed_s,station,ch1,ch2,outcome,response_ms,alarm")
                                              .arg(CtlCommandLine::versionText(), isoLocalTime(started),
                                                   session.portName(),
                                                   CtlSession::lineText(session.line().settings()),
                                                   StationList::text(o.stations)));

    std::unique_ptr<WatchPublisher> publisher;
    if (!o.mqttUrl.isEmpty()) {
        publisher = std::make_unique<WatchPublisher>(session);
        int status = kExitDone;
        if (!publisher->start(&status))
            return status;
    }

    // Nothing but the line and the stop signals in the event loop: each reply
    // is waited for on the device itself.
    if (!publisher)
        session.line().setDeviceWait(true, session.stopSignals() ? session.stopSignals()->wakeFd() : -1);

    StationMonitor monitor(o.stations, o.limits);
    bool recorded = true;
    // Where each poll's row goes, in this order.
    const auto toOutputs = [&](const WatchRow &row) {
        if (publisher)
            publisher->poll(row.station, row.time, row.values, row.outcome, row.responseMs, row.alarm);
        recorded = csv.recording() ? csv.line(session, row.csv()) : !csv.failed();
        if (o.json)
            session.printJson(row.jsonObject(o.hasLimits()));
        else
        {
            WatchRow::LineBuffer line;
            row.line(line);
            session.printLine(QByteArrayView(line.constData(), line.size()));
        }
    };

    int polls = 0;
    int cycles = 0;
    int answered = 0;
    ModbusResult lastFailure;
    qint64 dueMs = 0;
    bool stopped = false;
    while (headed && recorded && !stopped && (o.count == 0 || cycles < o.count)) {
        // A timer may end a millisecond early; a cycle never starts before its time.
        while (!stopped && clock.elapsed() < dueMs)
            stopped = !session.line().pause(std::chrono::milliseconds(dueMs - clock.elapsed()));
        if (stopped || session.interrupted())
            break;
        ++cycles;
        bool lost = false;
        for (const quint8 station : monitor.beginCycle()) {
            session.setStation(station);
            // As the window's poller: a list waits no grace after a silent station.
            const std::chrono::milliseconds grace =
                o.stations.size() > 1 ? StationPoller::kListGrace : std::chrono::milliseconds(-1);
            // The topics name each module by its id: asked until it answers,
            // and taken only from the station asked.
            if (publisher && !publisher->identified(station)) {
                QVector<quint16> id;
                const ModbusResult r = session.readRegisters(registerNumber(ModuleRegister::Id), 1, id, grace);
                if (r.ok() && r.replyStation == station && !id.isEmpty()) {
                    publisher->identify(station, id.first());
                } else if (r.outcome == ModbusOutcome::Cancelled && session.interrupted()) {
                    stopped = true;
                    break;
                }
            }
            const qint64 askedMs = clock.elapsed();
            // The instant in UTC: the row's text takes its local time from
            // isoLocalTime, which asks the zone once a clock second.
            const qint64 askedEpochMs = QDateTime::currentMSecsSinceEpoch();
            const QDateTime askedAt = QDateTime::fromMSecsSinceEpoch(askedEpochMs, Qt::UTC);
            QVector<quint16> values;
            ModbusResult r = session.readRegisters(channel(0).reg, 2, values, grace);
            if (r.outcome == ModbusOutcome::Cancelled && session.interrupted()) {
                stopped = true;
                break;
            }
            if (r.ok() && r.replyStation != station) {
                r.outcome = ModbusOutcome::WrongStation; // never another station's values under this one
                values.clear();
            }
            ++polls;
            PollRecord record = PollRecord::fromResult(r, askedAt, askedMs);
            QVector<AlarmEvent> events;
            monitor.record(station, record, &events);
            WatchRow row = makeRow(r, values, record, o.json || csv.recording());
            row.time = isoLocalTime(askedEpochMs);
            row.elapsedMs = askedMs;
            row.alarm = record.alarm;
            if (r.ok())
                ++answered;
            else
                lastFailure = r;
            toOutputs(row);
            for (const AlarmEvent &e : std::as_const(events))
                session.note(QStringLiteral("watch: %1").arg(e.text()));
            if (!recorded)
                break;
            if (row.outcome == QLatin1String("lost")) {
                lost = true;
                break; // the others wait for the line too
            }
        }

        dueMs += o.interval.count();
        // A line that went away is tried again on the reopening's own beat,
        // not as fast as the polls would come.
        if (lost)
            dueMs = qMax(dueMs, clock.elapsed() + qint64(ModbusMaster::kReopenInterval.count()));
    }

    if (publisher)
        publisher->finish();
    int status = kExitDone;
    if (csv.failed()) {
        status = csv.end(session, status);
    } else if (polls > 0 && answered == 0) {
        // Not one poll came back: the rows said so one by one, stderr says it once.
        status = session.failRequest(QStringLiteral("watch: none of %1 polls answered; the last").arg(polls),
                                     lastFailure);
    } else if (monitor.alarmRaised() && !session.lineGone()) {
        status = session.fail(kExitAlarm, QStringLiteral("watch: a value went beyond its limit"));
    }
    printStatistics(session, polls, status == kExitDone ? nullptr : &status);
    return status;
}
