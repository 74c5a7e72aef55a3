#pragma once

#include "fakeserialio.h"
#include "global.h"

#include <QByteArray>
#include <QList>
#include <QVector>

// The scriptable serial library with a module on it: at the scripted port and
// rate the module answers each write with the given reads (an empty read is a
// poll that finds nothing yet), and a port can be made to chatter at one rate,
// bringing a byte on every read, asked or not. A module may be framed one way
// only: it then answers only when the port is opened with that line-mode word
// (parity 0/8/24 | 3 | stop bits 0/4).
class ModuleLine : public FakeSerialIo
{
public:
    ModuleLine()
    {
        onWrite = [this](qint32 port, const QByteArray &) {
            for (const Answer &a : qAsConst(m_answers))
                if (a.port == port && a.rate == rateOf(port)
                    && (a.mode == kAnyMode || a.mode == lastMode(port)))
                    for (const QByteArray &chunk : a.reads)
                        queueRead(port, chunk);
        };
    }

    static constexpr qint32 kAnyMode = -1;

    void answer(qint32 port, qint32 rate, const QList<QByteArray> &reads, qint32 mode = kAnyMode)
    {
        m_answers.append({port, rate, reads, mode});
    }
    void chatter(qint32 port, qint32 rate)
    {
        m_chatterPort = port;
        m_chatterRate = rate;
    }

    qint32 sio_read(qint32 port, char *buf, qint32 len) override
    {
        if (port == m_chatterPort && rateOf(port) == m_chatterRate && isOpen(port) && len > 0) {
            buf[0] = '\x55';
            return 1;
        }
        return FakeSerialIo::sio_read(port, buf, len);
    }

private:
    struct Answer {
        qint32 port;
        qint32 rate;
        QList<QByteArray> reads;
        qint32 mode;
    };

    qint32 rateOf(qint32 port) const { return Global::BaudOfCode(lastBaudCode(port)); }

    QVector<Answer> m_answers;
    qint32 m_chatterPort = 0;
    qint32 m_chatterRate = 0;
};
