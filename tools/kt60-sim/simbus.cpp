/*
 * Carries a request to the modules that can hear it and merges what they answer. handleRequest
 * first refreshes the silenced addresses from the silence file, then offers the request to each
 * module that passes listens(), and gives two or more replies to collide(). Address, rate and stop
 * bits are asked of the modules each time; none of them is cached here.
 */
#include "simbus.h"

#include "frame.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

SimBus::SimBus(const QList<SimEngine::Config> &modules)
{
    for (const SimEngine::Config &config : modules)
        m_modules.emplace_back(config);
    if (m_modules.empty())
        m_modules.emplace_back();
}

bool SimBus::listens(const SimEngine &module, int rate, bool twoStopBits) const
{
    if (m_silenced.contains(module.address()))
        return false;
    if (module.rate() != rate)
        return false;
    return !m_stopBitsMatter || (module.stopIndex() != 0) == twoStopBits;
}

bool SimBus::hears(int rate, bool twoStopBits) const
{
    return std::any_of(m_modules.begin(), m_modules.end(),
                       [&](const SimEngine &m) { return listens(m, rate, twoStopBits); });
}

bool SimBus::hasPending() const
{
    return std::any_of(m_modules.begin(), m_modules.end(), [](const SimEngine &m) { return m.hasPending(); });
}

void SimBus::setSilenceFile(const QString &path)
{
    m_silenceFile = path;
    // A size of -1 and a null time are the mark of a missing file, so an existing file is read at
    // once and a missing one leaves the set empty.
    m_silenceSize = -1;
    m_silenceModified = QDateTime();
    m_silenced.clear();
    readSilenceFile();
}

bool SimBus::parseAddresses(const QString &text, QSet<int> &out)
{
    static const QRegularExpression kSeparators(QStringLiteral("[,\\s]+"));
    static const QRegularExpression kItem(QStringLiteral("^([0-9]{1,3})(?:-([0-9]{1,3}))?$"));
    // Collected apart from out, which keeps its old content when an item fails. "3, 5-8" gives 3,
    // 5, 6, 7 and 8; "8-5", "0" and "248" fail; an empty text succeeds with no addresses.
    QSet<int> addresses;
    for (const QString &item : text.split(kSeparators, Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = kItem.match(item);
        if (!m.hasMatch())
            return false;
        const int first = m.captured(1).toInt();
        const int last = m.captured(2).isEmpty() ? first : m.captured(2).toInt();
        if (first < 1 || last > 247 || first > last)
            return false;
        for (int a = first; a <= last; ++a)
            addresses.insert(a);
    }
    out = addresses;
    return true;
}

void SimBus::readSilenceFile()
{
    if (m_silenceFile.isEmpty())
        return;
    QFileInfo info(m_silenceFile);
    info.setCaching(false);
    const qint64 size = info.exists() ? info.size() : -1;
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    if (size == m_silenceSize && modified == m_silenceModified)
        return;
    // Noted before the parse, so a list that does not read is not tried again until its size or
    // time changes.
    m_silenceSize = size;
    m_silenceModified = modified;
    QFile file(m_silenceFile);
    QSet<int> addresses;
    // A list that does not read (half written, say) leaves the last one.
    if (size < 0 || (file.open(QIODevice::ReadOnly) && parseAddresses(QString::fromUtf8(file.read(4096)), addresses)))
        m_silenced = addresses;
}

QByteArray SimBus::handleRequest(const QByteArray &request, int rate, int *answered, bool twoStopBits)
{
    readSilenceFile();
    QList<QByteArray> replies;
    for (SimEngine &m : m_modules) {
        if (!listens(m, rate, twoStopBits))
            continue;
        QByteArray reply = m.handleRequest(request);
        if (!reply.isEmpty())
            replies.append(reply);
    }
    if (answered)
        *answered = int(replies.size());
    // value(0) of an empty list is an empty array, so no reply and a single reply share this path.
    if (replies.size() <= 1)
        return replies.value(0);
    return collide(replies);
}

QByteArray SimBus::collide(const QList<QByteArray> &replies)
{
    QByteArray mix;
    for (const QByteArray &reply : replies) {
        // FF leaves the other byte of an AND unchanged, so the tail of a longer reply comes
        // through: 05 followed by 01 03 gives 01 03.
        if (reply.size() > mix.size())
            mix.append(QByteArray(reply.size() - mix.size(), char(0xFF)));
        for (qsizetype i = 0; i < reply.size(); ++i)
            mix[i] = char(mix.at(i) & reply.at(i));
    }
    // Two equal replies AND to themselves and would pass the check; one flipped bit is enough to
    // break a CRC.
    if (replies.size() > 1 && CheckCRC(mix, int(mix.size())))
        mix[mix.size() - 1] = char(mix.at(mix.size() - 1) ^ 0x01);
    return mix;
}
