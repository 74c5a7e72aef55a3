/*
 * Sends a batch of requests through the given submit function and gathers their results. start()
 * asks either the whole batch or only the first read; ended() takes each outcome and, in the
 * sequential order, asks the next. m_left and m_running are set before the first request, since
 * submit may answer before it returns.
 */
#include "readallrun.h"

#include <QEventLoop>

ReadAllRun::ReadAllRun(Submit submit, QObject *parent) : QObject(parent), m_submit(std::move(submit)) {}

void ReadAllRun::start(const QVector<Read> &reads, Order order, std::function<void(int index)> readDone,
                       std::function<void()> done)
{
    m_reads = reads;
    m_order = order;
    m_readDone = std::move(readDone);
    m_done = std::move(done);
    m_left = int(m_reads.size());
    m_running = true;
    if (m_reads.isEmpty()) {
        m_running = false;
        m_done();
        return;
    }
    if (order == Order::OneAfterAnother) {
        ask(0);
        return;
    }
    for (int i = 0; i < m_reads.size(); ++i)
        ask(i);
}

void ReadAllRun::ask(int index)
{
    m_submit(m_reads.at(index).request, [this, index](const ModbusResult &result) { ended(index, result); });
}

void ReadAllRun::ended(int index, const ModbusResult &result)
{
    Read &read = m_reads[index];
    read.ended = true;
    read.result = result;
    --m_left;
    if (m_readDone)
        m_readDone(index);
    // With three reads in sequence, a failure at index 1 ends the run; index 2 keeps ended false,
    // so neither succeeded() nor failed() counts it.
    const bool last = m_order == Order::OneAfterAnother ? !result.ok() || index + 1 >= m_reads.size() : m_left == 0;
    if (last) {
        m_running = false;
        m_done();
        return;
    }
    if (m_order == Order::OneAfterAnother)
        ask(index + 1);
}

int ReadAllRun::succeeded() const
{
    int n = 0;
    for (const Read &r : m_reads)
        n += r.ended && r.result.ok();
    return n;
}

int ReadAllRun::failed() const
{
    int n = 0;
    for (const Read &r : m_reads)
        n += r.ended && !r.result.ok();
    return n;
}

void ReadAllRun::wait()
{
    if (!m_running)
        return;
    QEventLoop loop;
    const auto done = m_done;
    m_done = [&loop, done] {
        done();
        loop.quit();
    };
    loop.exec();
    // Drops the wrapper, which refers to the local loop.
    m_done = nullptr;
}
