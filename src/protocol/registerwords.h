#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// The 16-bit register words an RTU frame carries, high byte first. The
// layers above the link take a frame's registers from here instead of
// putting bytes together themselves.

// The word at bytes at, at + 1; 0 when the bytes do not reach that far.
quint16 wordAt(const QByteArray &bytes, int at);

// Appends word, high byte first.
void appendWord(QByteArray &bytes, quint16 word);

// The registers of a read reply (function 03 or 04, CRC last): as many as its
// byte count announces and its bytes carry before the CRC.
QVector<quint16> readReplyRegisters(const QByteArray &reply);

// Register index of a read reply, signed (two's complement) or not; 0 when
// the reply does not carry it.
int replyRegisterValue(const QByteArray &reply, int index, bool isSigned);

// What a request frame (CRC last) addresses, and what a write puts there.
// A write's echo (function 06) has the request's form and reads the same.
struct RequestRegisters
{
    bool valid = false;     // a whole frame of address, function, 4 bytes and CRC at least
    quint8 function = 0;
    quint16 first = 0;
    int count = 0;          // 03, 04, 10: the count field; 06: one
    QVector<quint16> values; // 06: its value; 10: the values the frame carries
};
RequestRegisters requestRegisters(const QByteArray &frame);
