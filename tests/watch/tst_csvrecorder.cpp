/*
 * Checks the text of CSV rows and times in memory, then the bytes that a recording leaves on disk,
 * including after a full disk or a kill. Those last two cases run the recorder in a child process,
 * since the limit and the signal must not hit the test itself. The child prints "row N" once a row
 * is written, so the number of such lines tells how many rows the file must hold. One pattern,
 * kRow, judges whether a row is whole.
 */
#include "csvrecorder.h"
#include "filesizelimit.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <csignal>

// Needed for the PollRecord column of rowText_data, whose cells are stored in QVariant.
Q_DECLARE_METATYPE(PollRecord)

namespace {

// Applies to each wait separately, not to a whole test.
constexpr int kChildWaitMs = 30000;
// The kill waits for this many reported rows, so there is a good stretch of file to check.
constexpr int kRowsBeforeKill = 200;

// Anchored at both ends with exactly seven commas, so a row cut before its last comma cannot
// match. Temperatures, response time and alarm may be empty; time, elapsed, station and outcome
// may not.
const QRegularExpression kRow(QStringLiteral(
    R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,\d+\.\d{3},\d+,(-?\d+(\.\d)?)?,(-?\d+(\.\d)?)?,[a-z]+,\d*,[a-z0-9 -]*$)"));

// The channels take raw register values and are filled only for a Reply; with other outcomes ch1
// and ch2 are ignored. A responseMs of -1 means there was no response and gives an empty column.
PollRecord record(ModbusOutcome outcome, int ch1, int ch2, qint64 responseMs, qint64 steadyMs)
{
    PollRecord r;
    r.time = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 12), QTimeZone(8 * 3600));
    r.steadyMs = steadyMs;
    r.station = 1;
    r.outcome = outcome;
    r.responseMs = responseMs;
    if (outcome == ModbusOutcome::Reply) {
        r.channel[0] = ChannelReading::fromRegister(quint16(ch1));
        r.channel[1] = ChannelReading::fromRegister(quint16(ch2));
    }
    return r;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The first two tests need no file; the others each write into a temporary folder of their own.
class tst_CsvRecorder : public QObject
{
    Q_OBJECT

private slots:
    void rowText_data();
    void rowText();
    void offsetFromUtcInTime();
    void everyLineIsOnDiskAsWritten();
    void fullDiskEndsTheRecording();
    void unwritableFileIsRefused();
    void killedWriterLeavesWholeRows();
};

void tst_CsvRecorder::rowText_data()
{
    QTest::addColumn<PollRecord>("record");
    QTest::addColumn<QString>("row");

    const QString t = QStringLiteral("2024-05-01T10:00:00.012+08:00");
    // Registers hold tenths of a degree: 0x00EB is 235, hence 23.5, and 0x00C6 is 198, hence 19.8.
    QTest::newRow("ok") << record(ModbusOutcome::Reply, 0x00EB, 0x00C6, 24, 1500) << t + ",1.500,1,23.5,19.8,ok,24,";
    // Negative values are two's complement, so 0xFFFB is -5 and reads -0.5. A whole number loses
    // its decimal: 0x00C8 is 200 and reads 20.
    QTest::newRow("negative and whole") << record(ModbusOutcome::Reply, 0xFFFB, 0x00C8, 7, 61234)
                                        << t + ",61.234,1,-0.5,20,ok,7,";
    // The poll was answered, yet a channel in fault turns the outcome into "fault" and leaves its
    // own column empty; the other channel keeps its value.
    QTest::newRow("sensor fault on CH2") << record(ModbusOutcome::Reply, 0x00EB, 0xF800, 24, 1000)
                                         << t + ",1.000,1,23.5,,fault,24,";
    QTest::newRow("timeout") << record(ModbusOutcome::Timeout, 0, 0, -1, 1000) << t + ",1.000,1,,,timeout,,";
    QTest::newRow("crc") << record(ModbusOutcome::CrcError, 0, 0, 12, 1000) << t + ",1.000,1,,,crc,12,";
    QTest::newRow("exception") << record(ModbusOutcome::Exception, 0, 0, 9, 1000) << t + ",1.000,1,,,exception,9,";
    QTest::newRow("line lost") << record(ModbusOutcome::LineLost, 0, 0, -1, 1000) << t + ",1.000,1,,,lost,,";
    // Cancelled is written with the same word as LineLost, so the two cannot be told apart in the
    // CSV.
    QTest::newRow("port closed under it") << record(ModbusOutcome::Cancelled, 0, 0, -1, 1000) << t + ",1.000,1,,,lost,,";
    // 0x0325 is 805, hence 80.5; 0xFE6F is 401 below 0x10000, hence -40.1.
    PollRecord alarmed = record(ModbusOutcome::Reply, 0x0325, 0xFE6F, 24, 1000);
    alarmed.station = 17;
    alarmed.alarm = QStringLiteral("ch1-high ch2-low");
    QTest::newRow("station 17 with alarms") << alarmed << t + ",1.000,17,80.5,-40.1,ok,24,ch1-high ch2-low";
    // Steady time 200 against a start of 500 would be -0.300 s; elapsed stops at zero.
    QTest::newRow("before the start") << record(ModbusOutcome::Reply, 0x00EB, 0x00C6, 24, 200)
                                      << t + ",0.000,1,23.5,19.8,ok,24,";
}

void tst_CsvRecorder::rowText()
{
    QFETCH(PollRecord, record);
    QFETCH(QString, row);
    // Elapsed counts from steady time 0 here, except for the row before the start.
    const qint64 start = QByteArray(QTest::currentDataTag()) == "before the start" ? 500 : 0;
    QCOMPARE(CsvRecorder::rowText(record, start), row);
    // Also tries the pattern on rows known to be right, since the child process tests rely on it.
    QVERIFY(kRow.match(row).hasMatch());
}

void tst_CsvRecorder::offsetFromUtcInTime()
{
    // A negative offset with a half hour shows that the sign is written once and the minutes stay
    // positive: -19800 s is -05:30.
    const QDateTime west(QDate(2024, 1, 2), QTime(3, 4, 5, 6), QTimeZone(-(5 * 3600 + 30 * 60)));
    QCOMPARE(CsvRecorder::isoTime(west), QStringLiteral("2024-01-02T03:04:05.006-05:30"));
    const QDateTime utc(QDate(2024, 1, 2), QTime(3, 4, 5, 6), QTimeZone::utc());
    // UTC is written as a numeric offset, not as Z, which kRow would not match.
    QCOMPARE(CsvRecorder::isoTime(utc), QStringLiteral("2024-01-02T03:04:05.006+00:00"));
}

void tst_CsvRecorder::everyLineIsOnDiskAsWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    CsvRecorder r;
    QVERIFY(r.open(path));
    CsvRecorder::Header h;
    h.tool = QStringLiteral("kt60tool 1.0");
    h.start = QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone(8 * 3600));
    h.port = QStringLiteral("COM1 (/dev/ttyUSB0), 9600 8N1");
    h.address = 1;
    h.module = {QStringLiteral("module id 14972"), QStringLiteral("module offset1 1.2")};
    // Steady time 1000 is the zero of the elapsed column, so the rows at 2500 and 3500 below read
    // 1.500 and 2.500.
    QVERIFY(r.writeHeader(h, 1000));
    const QString header = QStringLiteral("# kt60tool 1.0\n"
                                          "# start 2024-05-01T10:00:00.000+08:00\n"
                                          "# port COM1 (/dev/ttyUSB0), 9600 8N1\n"
                                          "# address 1\n"
                                          "# module id 14972\n"
                                          "# module offset1 1.2\n"
                                          "time,elapsed_s,station,ch1,ch2,outcome,response_ms,alarm\n");
    // Read by another handle while the recorder still holds the file open.
    QCOMPARE(QString::fromUtf8(fileBytes(path)), header);
    QVERIFY(r.writeRow(record(ModbusOutcome::Reply, 0x00EB, 0x00C6, 24, 2500)));
    QCOMPARE(QString::fromUtf8(fileBytes(path)),
             header + QStringLiteral("2024-05-01T10:00:00.012+08:00,1.500,1,23.5,19.8,ok,24,\n"));
    QVERIFY(r.writeRow(record(ModbusOutcome::Timeout, 0, 0, -1, 3500)));
    QVERIFY(fileBytes(path).endsWith(",2.500,1,,,timeout,,\n"));
    // Header lines are not counted as rows.
    QCOMPARE(r.rows(), 2);
}

// The disk of the writer is full after 3000 bytes, inside a row: the
// recording ends with the system's reason, and the file with the last whole row.
void tst_CsvRecorder::fullDiskEndsTheRecording()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.csv"));
    QProcess child;
    // Runs in the child between fork and exec; the limit survives the exec and leaves the test
    // process without one.
    child.setChildProcessModifier([] { FileSizeLimit::apply(3000); });
    child.start(QStringLiteral(KT60_CSV_CHILD), {path});
    QVERIFY2(child.waitForStarted(kChildWaitMs), qPrintable(child.errorString()));
    QVERIFY(child.waitForFinished(kChildWaitMs));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // The child returns 3 only when writing a row fails; 1 and 2 mean it never got as far as the
    // rows.
    QCOMPARE(child.exitCode(), 3);
    QCOMPARE(child.readAllStandardError(), QByteArray("File too large\n"));
    const qint64 reported = child.readAllStandardOutput().count("row ");
    QVERIFY(reported > 0);

    const QByteArray bytes = fileBytes(path);
    QVERIFY(bytes.size() <= 3000);
    QVERIFY(bytes.endsWith('\n'));
    // The last newline is dropped first, or split() would add an empty line at the end.
    const QList<QByteArray> lines = bytes.left(bytes.size() - 1).split('\n');
    // If the column line were missing, indexOf() would give -1 and the whole file would count as
    // rows, which the comparison of sizes then catches.
    const QList<QByteArray> rows = lines.mid(lines.indexOf(CsvRecorder::kColumns.toUtf8()) + 1);
    // Equal, with no row to spare: the child reports each row that was written, and the one that
    // failed must have left no part behind.
    QCOMPARE(rows.size(), reported);
    for (const QByteArray &row : rows)
        QVERIFY2(kRow.match(QString::fromUtf8(row)).hasMatch(), row.constData());
}

void tst_CsvRecorder::unwritableFileIsRefused()
{
    QTemporaryDir dir;
    CsvRecorder r;
    QVERIFY(!r.open(dir.filePath(QStringLiteral("no/such/folder/run.csv"))));
    // The reason stays readable after the refused open.
    QVERIFY(r.error().failed());
    QVERIFY(!r.isOpen());
}

// A writer killed with SIGKILL at a random moment: every line in the file is
// whole, and every row it reported is there.
void tst_CsvRecorder::killedWriterLeavesWholeRows()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("killed.csv"));
    QProcess child;
    child.start(QStringLiteral(KT60_CSV_CHILD), {path});
    QVERIFY2(child.waitForStarted(kChildWaitMs), qPrintable(child.errorString()));
    qint64 reported = 0;
    QByteArray out;
    // The macro evaluates this comma expression again on each try, so output is collected piece by
    // piece; the event loop it runs between tries lets the process deliver more.
    QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput(),
                              reported = out.count("row "), reported >= kRowsBeforeKill),
                             kChildWaitMs);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(kChildWaitMs));
    // Rows reported between the last try and the kill may still be in the pipe, so the count is
    // taken again once the child has ended.
    out += child.readAllStandardOutput();
    reported = out.count("row ");

    const QByteArray bytes = fileBytes(path);
    QVERIFY(bytes.endsWith('\n'));
    const QList<QByteArray> lines = bytes.left(bytes.size() - 1).split('\n');
    int header = 0;
    while (header < lines.size() && lines.at(header).startsWith("# "))
        ++header;
    // value() gives an empty array past the end, so a file without a column line fails here
    // instead of reading out of range.
    QCOMPARE(lines.value(header), QByteArray("time,elapsed_s,station,ch1,ch2,outcome,response_ms,alarm"));
    const int rows = int(lines.size()) - header - 1;
    // The row under way when the kill came may be there or not; no more.
    QVERIFY2(rows == reported || rows == reported + 1,
             qPrintable(QStringLiteral("%1 rows, %2 reported").arg(rows).arg(reported)));
    for (int i = header + 1; i < lines.size(); ++i)
        QVERIFY2(kRow.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
}

// The child process tests need an application object for the event loop that brings in the child's
// output.
QTEST_MAIN(tst_CsvRecorder)
#include "tst_csvrecorder.moc"
