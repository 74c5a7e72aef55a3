/*
 * Listens on a port and tells what passes on it: each exchange the BusListener reports is printed
 * at once as text or JSON, added to the CSV file if one is asked for, and counted. Control sits in
 * a local event loop until the count is reached, a stop signal comes or a CSV write fails. The
 * handlers share the locals of runListen, so they must be cut off before the closing steps. The
 * summary per station is then taken from the listener's own decoder and framer.
 */
#include "buslistener.h"
#include "ctlexit.h"
#include "ctloptions.h"
#include "ctlsession.h"
#include "heardrecorder.h"
#include "heardtext.h"
#include "stopsignals.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// What was heard of each station, at the end: on stdout, a line each, or
// one JSON object.
void printStations(CtlSession &session, const BusListener &listener, qint64 exchanges)
{
    const BusDecoder &d = listener.decoder();
    QJsonArray stations;
    for (int number : d.stations()) {
        // The pointer is used unchecked because the number comes from the decoder's own list of
        // stations.
        const BusDecoder::Station &s = *d.station(number);
        const qint64 poll = s.pollIntervalUs();
        if (session.options().json) {
            QJsonObject o;
            o.insert(QStringLiteral("station"), number);
            o.insert(QStringLiteral("requests"), s.requests);
            o.insert(QStringLiteral("answered"), s.answered);
            o.insert(QStringLiteral("exceptions"), s.exceptions);
            o.insert(QStringLiteral("timeouts"), s.noReply);
            o.insert(QStringLiteral("unrequested"), s.unrequested);
            // A negative interval means none is known, and JSON then gets null. Otherwise
            // microseconds become milliseconds: 12500 gives 12.5.
            o.insert(QStringLiteral("poll_ms"), poll >= 0 ? QJsonValue(poll / 1000.0) : QJsonValue());
            o.insert(QStringLiteral("error_rate"), s.errorRate());
            stations.append(o);
            // In JSON the stations are gathered here and printed once, inside the root object
            // after the loop.
            continue;
        }
        QString line = QStringLiteral("station %1 requests %2 answered %3 exceptions %4 timeouts %5 unrequested %6")
                           .arg(number)
                           .arg(s.requests)
                           .arg(s.answered)
                           .arg(s.exceptions)
                           .arg(s.noReply)
                           .arg(s.unrequested);
        // The text leaves the field out where JSON has null, and rounds to one decimal: 20460 us
        // is shown as 20.5.
        if (poll >= 0)
            line += QStringLiteral(" poll_ms %1").arg(poll / 1000.0, 0, 'f', 1);
        line += QStringLiteral(" error_rate %1").arg(s.errorRate(), 0, 'f', 3);
        session.out() << line << Qt::endl;
    }
    const BusFramer &f = listener.framer();
    if (session.options().json) {
        QJsonObject root;
        root.insert(QStringLiteral("stations"), stations);
        root.insert(QStringLiteral("exchanges"), exchanges);
        root.insert(QStringLiteral("bytes_heard"), listener.bytesHeard());
        root.insert(QStringLiteral("bytes_dropped"), f.bytesDropped());
        root.insert(QStringLiteral("bytes_sent"), 0);
        session.printJson(root);
        return;
    }
    session.out() << "heard exchanges " << exchanges << " bytes " << listener.bytesHeard() << " dropped "
                  << f.bytesDropped() << " sent 0" << Qt::endl;
}

} // namespace

int runListen(CtlSession &session)
{
    const CtlOptions &o = session.options();
    HeardRecorder csv;
    BusListener listener;
    ModuleSession::Settings settings;
    settings.baud = o.baud;
    settings.parity = o.parity;
    settings.stop = o.stop;
    QString why;
    if (!listener.open(o.port, settings, &why))
        return session.fail(kExitPort, QStringLiteral("listen: cannot open %1: %2").arg(o.port, why));
    // The port is opened first because the CSV file is given the listener's start time and line
    // text.
    if (!o.csvPath.isEmpty()
        && !csv.open(o.csvPath, CtlCommandLine::versionText(), listener.wallStartMs(), listener.lineText())) {
        return session.fail(kExitUsage,
                            QStringLiteral("listen: cannot write %1: %2").arg(o.csvPath, csv.error().englishReason()));
    }
    session.note(QStringLiteral("listen: %1; nothing is sent").arg(listener.lineText()));

    QEventLoop loop;
    qint64 exchanges = 0;
    bool writeFailed = false;
    // The loop is the context object, so the connections end with it; it is declared after the
    // listener and the recorder and goes before them.
    QObject::connect(&listener, &BusListener::exchangeHeard, &loop,
                     [&](const BusExchange &exchange, const QVector<quint16> &changed) {
                         // One HeardExchange serves the screen and the CSV row, so both show the
                         // same data.
                         const HeardExchange h =
                             HeardExchange::of(exchange, listener.decoder(), changed, listener.wallStartMs());
                         ++exchanges;
                         if (o.json)
                             session.printJson(h.json());
                         else
                             session.out() << h.line() << Qt::endl;
                         // The exit code cannot be returned from inside a handler, so a flag
                         // carries the failure past the loop.
                         if (csv.isOpen() && !csv.writeRow(h)) {
                             writeFailed = true;
                             loop.quit();
                         }
                         // Checked after the output, so the exchange that reaches the count is
                         // still shown: with a count of 3 the third is printed, written, and then
                         // ends the loop. A count of 0 sets no limit.
                         if (o.count > 0 && exchanges >= o.count)
                             loop.quit();
                     });
    QObject::connect(&listener, &BusListener::lineLost, &loop, [&] {
        session.note(QStringLiteral("listen: %1 went away; listening again once it is back").arg(o.port));
    });
    QObject::connect(&listener, &BusListener::lineBack, &loop,
                     [&] { session.note(QStringLiteral("listen: %1 is back").arg(o.port)); });
    if (const StopSignals *stop = session.stopSignals())
        QObject::connect(stop, &StopSignals::stopRequested, &loop, &QEventLoop::quit);
    // quit() has no effect on a loop that is not running yet, so a stop that came earlier must be
    // seen here or exec() would wait on.
    if (!session.interrupted())
        loop.exec();
    // What waits is decided; the count, once reached, takes no more.
    if (o.count == 0 || exchanges < o.count)
        listener.finish();
    // The handlers stay connected through finish() so that what it decides is still printed and
    // counted; after this, closing the port can cause no more output.
    QObject::disconnect(&listener, nullptr, &loop, nullptr);
    listener.close();
    // Covers a write that failed during finish() too. The summary is not printed in this case.
    if (writeFailed)
        return session.fail(kExitUsage,
                            QStringLiteral("listen: cannot write %1: %2").arg(o.csvPath, csv.error().englishReason()));
    printStations(session, listener, exchanges);
    // The summary with its zeros has been printed by now; silence shows only in the message and
    // the exit code.
    if (exchanges == 0)
        return session.fail(kExitNoAnswer, QStringLiteral("listen: nothing heard on %1").arg(o.port));
    return kExitDone;
}
