// Throughput of the protocol core: requests composed and completed, replies
// checked and decoded.
#include "frame.h"
#include "reply.h"
#include "request.h"

#include <benchmark/benchmark.h>

#include <QHash>

namespace {

struct Inputs
{
    QHash<QString, QString> texts{{"Slaveaddr", "1"}, {"fhGPRSaddr", "300"}, {"just1", "1.5"}, {"just2", "-0.5"}};
    QHash<QString, int> indexes{{"bt", 5}, {"Array_type_CH1", 1}, {"Array_type_CH2", 0}};

    // The lambdas keep a pointer to this object, so it must outlive the source and stay where it
    // is. An unknown id gives an empty text or the index -1.
    InputSource source() const
    {
        return InputSource{[this](const QString &id) { return texts.value(id); },
                           [this](const QString &id) { return indexes.value(id, -1); }};
    }
};

// The inputs and the button's name are made before the loop, so only composing and completing are
// timed.
void composeAndComplete(benchmark::State &state, const char *button)
{
    const Inputs inputs;
    const InputSource source = inputs.source();
    const QString name = QString::fromLatin1(button);
    for (auto _ : state) {
        const Composition c = composeRequest(name, source);
        QByteArray frame = CompleteRequest(c.request);
        // Keeps the compiler from dropping a frame that nothing reads.
        benchmark::DoNotOptimize(frame);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ComposeRead(benchmark::State &state)
{
    composeAndComplete(state, "Command12");
}
BENCHMARK(BM_ComposeRead);

void BM_ComposeWriteTwoOffsets(benchmark::State &state)
{
    composeAndComplete(state, "Command19");
}
BENCHMARK(BM_ComposeWriteTwoOffsets);

// Goes through both operation tables on each iteration, so rows added to them are measured without
// a change here.
void BM_ComposeEveryRow(benchmark::State &state)
{
    const Inputs inputs;
    const InputSource source = inputs.source();
    for (auto _ : state) {
        for (const ReadOperation &row : readOperations())
            benchmark::DoNotOptimize(CompleteRequest(composeRead(row, source).request));
        for (const WriteOperation &row : writeOperations())
            benchmark::DoNotOptimize(CompleteRequest(composeWrite(row, source).request));
    }
    // Counts requests, not passes over the tables, so the rate compares with the single-request
    // benchmarks.
    state.SetItemsProcessed(state.iterations() * (readOperations().size() + writeOperations().size()));
}
BENCHMARK(BM_ComposeEveryRow);

void BM_CheckAndDecodeTwoTemperatures(benchmark::State &state)
{
    const QByteArray reply = QByteArray::fromHex("01030400EBFFF10A73");
    for (auto _ : state) {
        // Decoding depends on the check, so the reply's last two bytes must fit the rest; after
        // changing the data without them, only the check would be timed.
        if (CheckCRC(reply, reply.size())) {
            DecodedReply d = decodeReply(6, reply);
            benchmark::DoNotOptimize(d);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckAndDecodeTwoTemperatures);

// Decodes and formats whatever the check says, so all three calls are timed on each iteration.
void BM_CheckAndLogReply(benchmark::State &state)
{
    // fromHex skips the space, which leaves 7 bytes.
    const QByteArray reply = QByteArray::fromHex("0103020005 7847");
    for (auto _ : state) {
        bool ok = CheckCRC(reply, reply.size());
        DecodedReply d = decodeReply(10, reply);
        QString logged = GetHEXString(reply);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(logged);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckAndLogReply);

} // namespace

BENCHMARK_MAIN();
