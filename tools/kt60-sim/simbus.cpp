#include "simbus.h"

#include "frame.h"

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

QByteArray SimBus::handleRequest(const QByteArray &request, int rate, int *answered, bool twoStopBits)
{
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
    if (replies.size() <= 1)
        return replies.value(0);
    return collide(replies);
}

QByteArray SimBus::collide(const QList<QByteArray> &replies)
{
    QByteArray mix;
    for (const QByteArray &reply : replies) {
        if (reply.size() > mix.size())
            mix.append(QByteArray(reply.size() - mix.size(), char(0xFF)));
        for (qsizetype i = 0; i < reply.size(); ++i)
            mix[i] = char(mix.at(i) & reply.at(i));
    }
    if (replies.size() > 1 && CheckCRC(mix, int(mix.size())))
        mix[mix.size() - 1] = char(mix.at(mix.size() - 1) ^ 0x01);
    return mix;
}
