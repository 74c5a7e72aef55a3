#pragma once

#include "modbusrequest.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

// Reads asked as one: each its own request under a name (a window's row, a
// command's item). All at once, every read ends and the run ends with the
// last; one after another, the first read that fails ends the run and the
// rest are not asked.
class ReadAllRun : public QObject
{
    Q_OBJECT

public:
    using ResultDone = std::function<void(const ModbusResult &result)>;
    // Asks request; done gets its one outcome, at once or later.
    using Submit = std::function<void(const ModbusRequest &request, ResultDone done)>;

    struct Read
    {
        QString name;
        ModbusRequest request;
        bool ended = false;
        ModbusResult result;
    };
    enum class Order { AllAtOnce, OneAfterAnother };

    explicit ReadAllRun(Submit submit, QObject *parent = nullptr);

    // readDone(i) as each read ends, done() once at the end.
    void start(const QVector<Read> &reads, Order order, std::function<void(int index)> readDone,
               std::function<void()> done);
    bool isRunning() const { return m_running; }
    const QVector<Read> &reads() const { return m_reads; }
    int succeeded() const;
    int failed() const;

    // Waits for start()'s run: the event loop runs until it ends.
    void wait();

private:
    void ask(int index);
    void ended(int index, const ModbusResult &result);

    Submit m_submit;
    QVector<Read> m_reads;
    Order m_order = Order::AllAtOnce;
    int m_left = 0;
    bool m_running = false;
    std::function<void(int)> m_readDone;
    std::function<void()> m_done;
};
