#pragma once

#include "simengine.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

// The modules on one line. A request reaches every module that listens at the
// line's rate, and each answers it or not for itself. When several answer at
// once (a request to address 0, or two modules at one address) their replies
// meet on the wire and come out as one garbled frame.
class SimBus
{
public:
    // At least one module; the first is the one the module options describe.
    explicit SimBus(const QList<SimEngine::Config> &modules);

    int size() const { return int(m_modules.size()); }
    SimEngine &module(int i) { return m_modules.at(size_t(i)); }
    const SimEngine &module(int i) const { return m_modules.at(size_t(i)); }

    // The modules hear only a line set to their own stop bits: one, or two
    // for 1.5 and 2 (a port meets 1.5 with two). Off, the stop bits do not
    // matter, as the rate alone does on a pseudo-terminal.
    void setStopBitsMatter(bool matter) { m_stopBitsMatter = matter; }
    bool stopBitsMatter() const { return m_stopBitsMatter; }

    // Whether some module listens at rate (with two stop bits, or one).
    bool hears(int rate, bool twoStopBits = false) const;

    // What the line carries back after request, heard at rate: empty when no
    // module answers. answered (when given) says how many did.
    QByteArray handleRequest(const QByteArray &request, int rate, int *answered = nullptr,
                             bool twoStopBits = false);

    bool hasPending() const;

    // Stations that hear nothing and answer nothing while listed, as a module
    // unplugged from the running line.
    void setSilenced(const QSet<int> &addresses) { m_silenced = addresses; }
    QSet<int> silenced() const { return m_silenced; }
    // The silenced stations are those the file lists (addresses and ranges
    // such as 3 or 5-8, separated by commas, spaces or lines), read again
    // before each request whenever it has changed; none while it is missing.
    void setSilenceFile(const QString &path);
    // The addresses of such a list; false for anything else in it.
    static bool parseAddresses(const QString &text, QSet<int> &out);

    // Replies sent at the same moment as the line gives them: the line idles
    // at 1 and a 0 driven by any module wins, so each byte is the AND of the
    // bytes sent at that place, and a longer reply runs on alone. A mix that
    // passes its CRC all the same has its last byte spoilt, since a real
    // collision breaks the characters' framing as well. One reply passes
    // unchanged.
    static QByteArray collide(const QList<QByteArray> &replies);

private:
    bool listens(const SimEngine &module, int rate, bool twoStopBits) const;
    void readSilenceFile();

    std::vector<SimEngine> m_modules;
    bool m_stopBitsMatter = false;
    QSet<int> m_silenced;
    QString m_silenceFile;
    // The file as last read: its time and size, -1 while missing.
    QDateTime m_silenceModified;
    qint64 m_silenceSize = -1;
};
