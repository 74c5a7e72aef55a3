#pragma once

#include "registermap.h"

#include <QByteArray>
#include <QVector>

// Decoding of a reply's registers into what the window's boxes show.

struct DecodedReply
{
    // In the row's order; each stands alone. A field whose bytes the reply
    // does not carry has none, and its box keeps what it had.
    QVector<Assignment> assignments;
    // Each signed value decoded (temperatures and offsets), in order; the
    // window keeps the last as LastValue.
    QVector<float> values;
};

// reply is a whole frame, CRC last, whose CRC the caller has checked. Only a
// normal read answer is decoded: function 03, and only the fields that lie
// inside the data its byte count announces (and before the CRC). An exception
// answer, code 0 (a write) and a code without a read row decode nothing. The
// station address is not examined. An index is given as read, even when the
// target list has no such entry.
DecodedReply decodeReply(int code, const QByteArray &reply);

// The registers a read of row gave, first to last, decoded for its boxes. A
// field whose register the words lack has none.
DecodedReply decodeRegisters(const ReadOperation &row, const QVector<quint16> &words);
