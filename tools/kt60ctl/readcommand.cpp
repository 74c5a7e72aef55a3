/*
 * Reads named values from a module and prints them as text or as one JSON object. Names become
 * items, and each item that shows something new becomes one request; ReadAllRun then sends the
 * requests in turn through the session's line. Unknown names are refused before the port is
 * opened. The result callback finds its item by index, so the lists built beside the requests must
 * keep the same order.
 */
#include "ctlexit.h"
#include "ctlsession.h"
#include "modulevalues.h"
#include "readallrun.h"

#include <QJsonObject>

namespace {

// What read takes: each item is one request of neighbouring registers.
struct ReadItem
{
    // The name the user types, matched by findItem and repeated in the message of a failed read.
    QString item;
    QStringList values; // names of moduleValues(), neighbours in register order
};

// Built once and not changed afterwards, which keeps the pointers that findItem returns valid. The
// two groups come first, then one item for each module value under its own name.
const QVector<ReadItem> &readItems()
{
    static const QVector<ReadItem> kItems = [] {
        QVector<ReadItem> items = {
            {QStringLiteral("channels"), {QStringLiteral("ch1"), QStringLiteral("ch2")}},
            {QStringLiteral("offsets"), {QStringLiteral("offset1"), QStringLiteral("offset2")}},
        };
        for (const ModuleValue &v : moduleValues())
            items.append({v.name, {v.name}});
        return items;
    }();
    return kItems;
}

// The match is exact, and null means an unknown name, which runRead turns into a usage error.
const ReadItem *findItem(const QString &name)
{
    for (const ReadItem &item : readItems()) {
        if (item.item == name)
            return &item;
    }
    return nullptr;
}

// all: each register once, in as few requests as the table allows.
const QStringList kAll = {QStringLiteral("channels"), QStringLiteral("offsets"), QStringLiteral("board"),
                          QStringLiteral("id"),       QStringLiteral("address"), QStringLiteral("rate"),
                          QStringLiteral("parity"),   QStringLiteral("stop")};

} // namespace

int runRead(CtlSession &session)
{
    QStringList asked = session.options().arguments;
    if (asked.isEmpty())
        asked << QStringLiteral("channels");
    QVector<const ReadItem *> items;
    for (const QString &name : std::as_const(asked)) {
        // The word all is replaced by the items of kAll; any other name stands for itself.
        const QStringList expanded = name == QLatin1String("all") ? kAll : QStringList{name};
        for (const QString &n : expanded) {
            const ReadItem *item = findItem(n);
            if (!item) {
                return session.fail(kExitUsage, QStringLiteral("read: no item '%1' (ch1 ch2 channels offsets id "
                                                               "address rate parity stop board all)")
                                                    .arg(n));
            }
            items.append(item);
        }
    }

    if (!session.openLine())
        return kExitPort;

    // Each register once: an item asks only when it shows something new.
    QStringList shown;
    // asking, fresh and reads grow together, so one index means the same item in all three.
    QVector<const ReadItem *> asking;
    QVector<QStringList> fresh;
    QVector<ReadAllRun::Read> reads;
    // For "ch1 channels" the second item still asks for both registers, but only ch2 is fresh and
    // printed. For "channels ch1" the second item has nothing new and sends no request.
    for (const ReadItem *item : std::as_const(items)) {
        QStringList news;
        for (const QString &v : item->values) {
            if (!shown.contains(v))
                news << v;
        }
        if (news.isEmpty())
            continue;
        shown << news;
        const ModuleValue *first = findModuleValue(item->values.first());
        // One request covers the item from its first register on, as many registers as it has
        // values, so the values must be neighbours in register order.
        ModbusRequest request =
            ModbusRequest::readRegisters(quint8(session.station()), first->reg, quint16(item->values.size()));
        request.completion = ModbusRequest::Completion::Immediate;
        asking << item;
        fresh << news;
        reads.append({item->item, request, false, ModbusResult()});
    }

    QJsonObject json;
    int status = kExitDone;
    // transact() returns the result directly, so done is called before this function returns.
    ReadAllRun run([&session](const ModbusRequest &request, ReadAllRun::ResultDone done) {
        done(session.line().transact(request));
    });
    run.start(
        reads, ReadAllRun::Order::OneAfterAnother,
        [&](int index) {
            const ModbusResult &result = run.reads().at(index).result;
            const ReadItem *item = asking.at(index);
            if (!result.ok()) {
                // Leaves only the callback, not runRead; the status is kept for the end, and a
                // later failure would replace it.
                status = session.failRequest(QStringLiteral("read %1").arg(item->item), result);
                return;
            }
            // Goes through all values of the item, not only the fresh ones, because i is also the
            // place in the reply: ch2 of channels is register 1 even when ch1 is skipped.
            for (int i = 0; i < item->values.size(); ++i) {
                const QString &name = item->values.at(i);
                if (!fresh.at(index).contains(name))
                    continue;
                const ModuleValue *value = findModuleValue(name);
                const quint16 raw = result.registers.value(i);
                if (session.options().json)
                    json.insert(name, valueJson(value->kind, raw));
                else
                    session.out() << name << ' ' << valueText(value->kind, raw) << Qt::endl;
            }
        },
        [] {});
    run.wait();
    // A failed read still gives what it read, beside the outcome.
    if (session.options().json)
        session.printJson(status == kExitDone ? json : session.withFailure(json));
    return status;
}
