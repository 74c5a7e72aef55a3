/*
 * Turns poll records into CSV lines and appends them to the record file one at a time. open()
 * comes first, then writeHeader(), which also sets the zero of the elapsed column, then writeRow()
 * for each poll. All lines go through writeLine(), where a failed append keeps its reason and
 * leaves the file closed, so later rows are refused.
 */
#include "csvrecorder.h"

#include "valuecodec.h"

bool CsvRecorder::open(const QString &path)
{
    m_rows = 0;
    m_error = m_file.open(path);
    return !m_error.failed();
}

bool CsvRecorder::writeHeader(const Header &header, qint64 startSteadyMs)
{
    m_startSteadyMs = startSteadyMs;
    QStringList lines;
    lines << header.tool << QStringLiteral("start ") + isoTime(header.start)
          << QStringLiteral("port ") + header.port
          << QStringLiteral("address %1").arg(header.stations.isEmpty() ? QString::number(header.address)
                                                                          : header.stations);
    lines << header.module;
    for (const QString &line : std::as_const(lines)) {
        if (!writeLine(QStringLiteral("# ") + line))
            return false;
    }
    return writeLine(kColumns);
}

bool CsvRecorder::writeRow(const PollRecord &record)
{
    if (!writeLine(rowText(record, m_startSteadyMs)))
        return false;
    // Counted only once the line is in, so header lines and a failed row are left out.
    ++m_rows;
    return true;
}

void CsvRecorder::close()
{
    m_file.close();
}

bool CsvRecorder::writeLine(const QString &line)
{
    // Returning before append() keeps the reason of the failure that closed the file; append()
    // would put EBADF over it.
    if (!m_file.isOpen())
        return false;
    m_error = m_file.append(line.toUtf8() + '\n');
    return !m_error.failed();
}

QString CsvRecorder::isoTime(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    // The sign is written separately, so the division works on the absolute offset: -12600 seconds
    // are 210 minutes, written "-03:30".
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
           + QStringLiteral("%1%2:%3")
                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString CsvRecorder::cell(const ChannelReading &reading)
{
    return reading.hasValue() ? tenthsText(reading.tenths) : QString();
}

QString CsvRecorder::rowText(const PollRecord &record, qint64 startSteadyMs)
{
    // A record from before the start counts as 0. The remainder is padded to three digits: 12045
    // ms gives "12.045", not "12.45".
    const qint64 elapsed = std::max<qint64>(0, record.steadyMs - startSteadyMs);
    // The order here must stay that of kColumns.
    return QStringList{isoTime(record.time),
                       QStringLiteral("%1.%2").arg(elapsed / 1000).arg(elapsed % 1000, 3, 10, QLatin1Char('0')),
                       QString::number(record.station),
                       cell(record.channel[0]),
                       cell(record.channel[1]),
                       record.outcomeText(),
                       record.responseMs >= 0 ? QString::number(record.responseMs) : QString(),
                       record.alarm}
        .join(QLatin1Char(','));
}
