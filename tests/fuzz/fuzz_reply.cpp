// Reply decoding for every code the window may be waiting on: any bytes are
// decoded without reading outside the reply, only into the row's own
// targets, and only from a normal read answer.
#include "reply.h"

#include <cstdint>
#include <cstdlib>

namespace {

void decodeAndCheck(int code, const QByteArray &reply)
{
    const DecodedReply d = decodeReply(code, reply);
    const ReadOperation *row = readOperationForCode(code);
    if (!row || reply.size() < 5 || static_cast<quint8>(reply.at(1)) != kReadFunction) {
        if (!d.assignments.isEmpty() || !d.values.isEmpty())
            std::abort();
        return;
    }
    if (d.assignments.size() > row->fields.size() || d.values.size() > d.assignments.size())
        std::abort();
    for (const Assignment &a : d.assignments) {
        bool ownTarget = false;
        for (const ReplyField &f : row->fields)
            ownTarget = ownTarget || f.target == a.target;
        if (!ownTarget || a.kind == Assignment::ClearSelection)
            std::abort();
        if (a.kind == Assignment::Index && (a.index < 0 || a.index > 0xFFFF))
            std::abort();
        if (a.kind == Assignment::Text && a.text.isEmpty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const ReadOperation &row : readOperations())
        decodeAndCheck(row.code, reply);
    for (int code : {kWriteCode, -1, 1, 99})
        decodeAndCheck(code, reply);
    return 0;
}
