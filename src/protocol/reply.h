#pragma once

#include "registermap.h"

#include <QByteArray>
#include <QVector>

// Decoding of a reply for the code under which the window awaited it.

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
