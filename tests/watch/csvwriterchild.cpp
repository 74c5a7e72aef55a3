// A recording that never ends, for the tests that kill it or fill its disk:
// writes the header and then a row every few milliseconds into the file named
// on the command line, and says "row N" on stdout after each row has been
// written. A write that fails ends it with status 3 and the reason on stderr.
#include "csvrecorder.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    CsvRecorder recorder;
    if (!recorder.open(QString::fromLocal8Bit(argv[1])))
        return 1;
    CsvRecorder::Header header;
    header.tool = QStringLiteral("kt60tool test");
    header.start = QDateTime::currentDateTime();
    header.port = QStringLiteral("COM1, 9600 8N1");
    header.address = 1;
    if (!recorder.writeHeader(header, 0))
        return 1;
    for (qint64 n = 1;; ++n) {
        PollRecord r;
        r.requestId = quint64(n);
        r.time = QDateTime::currentDateTime();
        r.steadyMs = n * 3;
        r.outcome = n % 5 ? ModbusOutcome::Reply : ModbusOutcome::Timeout;
        if (r.outcome == ModbusOutcome::Reply) {
            r.channel[0] = ChannelReading::fromRegister(quint16(200 + n % 100));
            r.channel[1] = ChannelReading::fromRegister(quint16(0xFFFF - n % 100));
            r.responseMs = 20;
        }
        if (!recorder.writeRow(r)) {
            std::fprintf(stderr, "%s\n", qPrintable(recorder.error().englishReason()));
            return 3;
        }
        std::printf("row %lld\n", static_cast<long long>(n));
        std::fflush(stdout);
        QThread::msleep(2);
    }
}
