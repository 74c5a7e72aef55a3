#pragma once

#include <QString>

// The station increment of profile writing: each module written in full with
// one profile file takes the profile's address plus the modules done before
// it, so that a row of new modules, connected one at a time where the first
// answered, ends up at consecutive addresses.
class StationIncrement
{
public:
    // The address a module takes may not pass the last a module has.
    static constexpr int kLastStation = 247;

    // Switched on, the count starts again.
    void setOn(bool on);
    bool isOn() const { return m_on; }
    // Modules written in full with the current file.
    int done() const { return m_done; }

    // A write of path starts: another file than the last counts from none.
    void starting(const QString &path);
    // The address the next module takes for the profile's address; past
    // kLastStation when there is none left.
    int addressFor(int profileAddress) const { return profileAddress + m_done; }
    // The write of path has ended; written in full, it counts.
    void finished(const QString &path, bool ok);

private:
    bool m_on = false;
    int m_done = 0;
    QString m_path;
};
