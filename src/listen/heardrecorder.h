#pragma once

#include "heardtext.h"
#include "recordfile.h"

#include <QString>

// What is heard on a bus as a CSV file, one row per exchange, in the shape
// of the continuous reading's recording: UTF-8, comma separated, "."
// decimals, header lines starting with "# ", then the column row:
//
//   # kt60tool 1.0
//   # start 2024-05-01T10:00:00.000+08:00
//   # port COM1 (/dev/ttyUSB0) 9600 8N1, receive only
//   time,elapsed_s,station,function,first,count,ch1,ch2,registers,outcome,response_ms
//   2024-05-01T10:00:00.012+08:00,0.012,1,3,40,2,23.5,19.8,ch1=23.5;ch2=19.8,ok,8.4
//
// The outcome is that of the other master's exchange. Each row is handed to
// the system as it is written; a write that fails closes the file, and
// error() says why.
class HeardRecorder
{
public:
    HeardRecorder() = default;
    HeardRecorder(const HeardRecorder &) = delete;
    HeardRecorder &operator=(const HeardRecorder &) = delete;

    // Creates or empties the file and writes the header.
    bool open(const QString &path, const QString &tool, qint64 startMs, const QString &port);
    bool writeRow(const HeardExchange &exchange);
    void close() { m_file.close(); }

    bool isOpen() const { return m_file.isOpen(); }
    bool isDeleted() const { return m_file.isDeleted(); }
    QString path() const { return m_file.path(); }
    UserFileError error() const { return m_error; }
    qint64 rows() const { return m_rows; }

private:
    bool write(const QString &lines);

    RecordFile m_file;
    UserFileError m_error;
    qint64 m_rows = 0;
};
