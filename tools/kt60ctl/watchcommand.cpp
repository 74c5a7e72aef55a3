#include "ctlexit.h"
#include "ctloptions.h"
#include "ctlsession.h"
#include "ctltime.h"
#include "moduleregisters.h"
#include "modulevalues.h"
#include "recordfile.h"
#include "watchpublisher.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>

#include <memory>

namespace {

const ModuleValue &channel(int i)
{
    // Looked up once, not on every poll.
    static const ModuleValue &first = *findModuleValue(QStringLiteral("ch1"));
    static const ModuleValue &second = *findModuleValue(QStringLiteral("ch2"));
    return i == 0 ? first : second;
}

// The outcome of one poll as its row names it.
QString pollOutcome(const ModbusResult &r, bool fault)
{
    switch (r.outcome) {
    case ModbusOutcome::Reply:
        return fault ? QStringLiteral("fault") : QStringLiteral("ok");
    case ModbusOutcome::LineLost:
    case ModbusOutcome::Cancelled:
        return QStringLiteral("lost");
    default:
        return outcomeName(r.outcome);
    }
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
    std::unique_ptr<WatchPublisher> publisher;
    if (!o.mqttUrl.isEmpty()) {
        publisher = std::make_unique<WatchPublisher>(session);
        int status = kExitDone;
        if (!publisher->start(&status))
            return status;
    }
    // Each poll is one row: no retries; a line that went away is opened again.
    session.line().setRetries(0);
    session.line().master()->setAutoReopen(true);

    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer clock;
    clock.start();
    const bool headed = csv.line(session, QStringLiteral("# %1\n# start %2\n# port %3, %4\n# address %5\n"
                                                         "time,elapsed_s,ch1,ch2,outcome,response_ms")
                                              .arg(CtlCommandLine::versionText(), isoLocalTime(started),
                                                   session.portName(),
                                                   CtlSession::lineText(session.line().settings()))
                                              .arg(session.station()));

    int polls = 0;
    int answered = 0;
    ModbusResult lastFailure;
    qint64 dueMs = 0;
    while (headed && (o.count == 0 || polls < o.count)) {
        // A timer may end a millisecond early; a poll never goes before its time.
        bool stopped = false;
        while (!stopped && clock.elapsed() < dueMs)
            stopped = !session.line().pause(std::chrono::milliseconds(dueMs - clock.elapsed()));
        if (stopped || session.interrupted())
            break;
        QVector<quint16> values;
        // The topics name the module by its id: asked until it answers.
        if (publisher && !publisher->identified()) {
            const ModbusResult id = session.readRegisters(registerNumber(ModuleRegister::Id), 1, values);
            if (id.ok())
                publisher->identify(values.first());
            else if (id.outcome == ModbusOutcome::Cancelled && session.interrupted())
                break;
        }
        const QString time = isoLocalTime(QDateTime::currentMSecsSinceEpoch());
        const qint64 startMs = clock.elapsed();
        const ModbusResult r = session.readRegisters(channel(0).reg, 2, values);
        if (r.outcome == ModbusOutcome::Cancelled && session.interrupted())
            break;
        ++polls;

        // Each value as the rows show it: its text on stdout, in the CSV file
        // (empty for a fault) and in JSON.
        QString shown[2] = {QStringLiteral("-"), QStringLiteral("-")};
        QString text[2];
        QJsonValue json[2];
        bool fault = false;
        for (int i = 0; i < values.size(); ++i) {
            json[i] = valueJson(channel(i).kind, values.at(i));
            shown[i] = valueText(channel(i).kind, values.at(i));
            if (json[i].isString())
                fault = true;
            else
                text[i] = shown[i];
        }
        const QString outcome = pollOutcome(r, fault);
        if (r.ok())
            ++answered;
        else
            lastFailure = r;
        const QString response = r.responseMs >= 0 ? QString::number(r.responseMs) : QString();
        if (publisher)
            publisher->poll(time, values, outcome, r.responseMs);
        const bool recorded =
            csv.recording()
                ? csv.line(session, QStringLiteral("%1,%2,%3,%4,%5,%6")
                                        .arg(time, QString::number(startMs / 1000.0, 'f', 3), text[0], text[1],
                                             outcome, response))
                : !csv.failed();

        if (o.json) {
            QJsonObject row;
            row.insert(QStringLiteral("time"), time);
            row.insert(QStringLiteral("elapsed_s"), startMs / 1000.0);
            row.insert(QStringLiteral("ch1"), json[0].isUndefined() ? QJsonValue() : json[0]);
            row.insert(QStringLiteral("ch2"), json[1].isUndefined() ? QJsonValue() : json[1]);
            row.insert(QStringLiteral("outcome"), outcome);
            row.insert(QStringLiteral("response_ms"), r.responseMs >= 0 ? QJsonValue(r.responseMs) : QJsonValue());
            session.printJson(row);
        } else {
            // Made whole in one buffer, then handed to the stream at once.
            QString line;
            line.reserve(96);
            line.append(time);
            for (int i = 0; i < 2; ++i)
                line.append(QLatin1Char(' ')).append(channel(i).name).append(QLatin1Char(' ')).append(shown[i]);
            line.append(QLatin1Char(' ')).append(outcome);
            if (!response.isEmpty())
                line.append(QLatin1Char(' ')).append(response).append(QLatin1String(" ms"));
            session.out() << line << Qt::endl;
        }
        if (!recorded)
            break;

        dueMs += o.interval.count();
        // A line that went away is tried again on the reopening's own beat,
        // not as fast as the polls would come.
        if (outcome == QLatin1String("lost"))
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
    }
    printStatistics(session, polls, status == kExitDone ? nullptr : &status);
    return status;
}
