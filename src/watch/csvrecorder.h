#pragma once

#include "pollrecord.h"
#include "recordfile.h"

#include <QString>
#include <QStringList>

// The recording of a continuous reading as a CSV file: UTF-8, comma
// separated, "." decimals. Header lines start with "# ", then the column row,
// then one row per poll:
//
//   # kt60tool 1.0
//   # start 2024-05-01T10:00:00.000+08:00
//   # port COM1 (/dev/ttyUSB0), 9600 8N1
//   # address 1
//   # module id 14972
//   ...
//   time,elapsed_s,station,ch1,ch2,outcome,response_ms,alarm
//   2024-05-01T10:00:00.012+08:00,0.000,1,23.5,19.8,ok,24,
//
// One row per poll whatever the number of stations (the long form): the
// station polled after elapsed_s, the alarms in force after the poll last.
// With a list of stations the address line gives the list ("# address 1-16").
//
// Every line is handed to the system as it is written, so a program that is
// killed loses at most the row under way. A write that fails (a full disk, a
// file gone read-only) closes the recording, and the file ends with the last
// whole row; error() says why. The file must be a regular one or a new one.
class CsvRecorder
{
public:
    static inline const QString kColumns = QStringLiteral("time,elapsed_s,station,ch1,ch2,outcome,response_ms,alarm");

    struct Header
    {
        QString tool;     // "kt60tool 1.0"
        QDateTime start;
        QString port;     // "COM1 (/dev/ttyUSB0), 9600 8N1"
        int address = 0;
        // The list of stations watched in its typed form ("1-16"), written in
        // place of address when given.
        QString stations;
        // Further lines as they are, each "key value" ("module id 14972").
        QStringList module;
    };

    CsvRecorder() = default;
    CsvRecorder(const CsvRecorder &) = delete;
    CsvRecorder &operator=(const CsvRecorder &) = delete;

    // Creates or empties the file. False with error() when it cannot.
    bool open(const QString &path);
    // The header lines and the column row; elapsed times count from
    // header.start's steady time startSteadyMs.
    bool writeHeader(const Header &header, qint64 startSteadyMs);
    bool writeRow(const PollRecord &record);
    void close();

    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.path(); }
    UserFileError error() const { return m_error; }
    // The open file has been deleted under the recording.
    bool isDeleted() const { return m_file.isDeleted(); }
    qint64 rows() const { return m_rows; }

    // Local time in ISO 8601 with milliseconds and the offset from UTC.
    static QString isoTime(const QDateTime &time);
    // The row of record, without its line end.
    static QString rowText(const PollRecord &record, qint64 startSteadyMs);
    // A channel's cell: its value in degrees, or empty when not read.
    static QString cell(const ChannelReading &reading);

private:
    bool writeLine(const QString &line);

    RecordFile m_file;
    UserFileError m_error;
    qint64 m_startSteadyMs = 0;
    qint64 m_rows = 0;
};
