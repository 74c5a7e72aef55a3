/*
 * Counts successful writes in a row of one file; a failed write changes neither the count nor the
 * path.
 */
#include "stationincrement.h"

void StationIncrement::setOn(bool on)
{
    if (on && !m_on)
        m_done = 0;
    m_on = on;
}

void StationIncrement::starting(const QString &path)
{
    if (m_path != path)
        m_done = 0;
}

void StationIncrement::finished(const QString &path, bool ok)
{
    if (!ok)
        return;
    if (m_path != path)
        m_done = 0;
    m_path = path;
    ++m_done;
}
