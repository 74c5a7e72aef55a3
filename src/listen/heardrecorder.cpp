/*
 * Writes heard exchanges to a CSV file: open() resets the row count and writes the header, then
 * each writeRow() appends one line. Both go through write(), which keeps the outcome of the append
 * in m_error.
 */
#include "heardrecorder.h"

#include "csvrecorder.h"

#include <QDateTime>

bool HeardRecorder::open(const QString &path, const QString &tool, qint64 startMs, const QString &port)
{
    m_rows = 0;
    m_error = m_file.open(path);
    if (m_error.failed())
        return false;
    return write(QStringLiteral("# %1\n# start %2\n# port %3\n%4\n")
                     .arg(tool, CsvRecorder::isoTime(QDateTime::fromMSecsSinceEpoch(startMs)), port,
                          HeardExchange::kCsvColumns));
}

bool HeardRecorder::writeRow(const HeardExchange &exchange)
{
    if (!write(exchange.csvRow() + QLatin1Char('\n')))
        return false;
    ++m_rows;
    return true;
}

bool HeardRecorder::write(const QString &lines)
{
    // m_error is left as it was, so after a failed write has closed the file, error() still gives
    // that failure.
    if (!m_file.isOpen())
        return false;
    m_error = m_file.append(lines.toUtf8());
    return !m_error.failed();
}
