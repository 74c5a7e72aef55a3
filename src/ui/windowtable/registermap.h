#pragma once

#include "moduleregisters.h"

#include <QString>
#include <QVector>

// The window's table: one row per operation the window offers, binding its
// buttons, boxes and lists to the module's registers (moduleregisters.h
// describes those). Request composition (request.h) and reply decoding
// (reply.h) both work from these rows, so a new register is a new row.
// Targets and sources are the names of the window's boxes and lists ("CH1",
// "bt"); this library knows them only as names.

// One change the window makes to one of its boxes or lists.
struct Assignment
{
    enum Kind {
        Text,           // set the box's text (for an editable list: its edit text)
        Index,          // select this index in the list; an index the list lacks leaves it as it was
        ClearSelection, // leave the list without a selection
    };

    QString target;
    Kind kind = Text;
    QString text;   // for Text
    int index = -1; // for Index

    static Assignment setText(const QString &target, const QString &text);
    static Assignment selectIndex(const QString &target, int index);
    static Assignment clearSelection(const QString &target);

    bool operator==(const Assignment &other) const;
    bool operator!=(const Assignment &other) const { return !(*this == other); }
};

// How the reply bytes of one field become what its target shows.
enum class Decoding {
    Temperature,  // signed tenths, "错误" for F800; text
    SignedTenths, // signed tenths; text
    Unsigned,     // unsigned 16-bit in decimal; text
    ListIndex,    // the unsigned value of the bytes becomes the list's index
};

// One value taken from a reply: register index of the registers read, the
// whole word or only its low byte.
struct ReplyField
{
    int index = 0;
    bool lowByte = false;
    Decoding decoding = Decoding::Temperature;
    QString target;
};

struct ReadOperation
{
    QString button;               // "Command8"
    int code = 0;                 // the window's PendingCode while the reply is awaited
    ModuleRegister first;         // the registers read
    int count = 1;
    QVector<Assignment> blanked;  // applied before sending
    QVector<ReplyField> fields;   // decoded from the reply

    // After the address group: " 03 00 21 00 01".
    QString text() const { return readRequestText(first, count); }
};

// How a source's input becomes groups of a write request.
enum class Encoding {
    UnsignedPair,     // box text, whole number 0..65535: "HH LL"
    SignedTenthsPair, // box text, decimal in tenths: "HH LL"
    IndexGroup,       // list selection: "II", FF without a selection
};

struct ValueSource
{
    QString source; // "fhGPRSaddr", "just1", "bt" ...
    Encoding encoding = Encoding::UnsignedPair;
};

struct WriteOperation
{
    QString button;              // "Command21"
    QString text;                // after the address group, %1, %2 standing for the values' groups
    QVector<ValueSource> values; // in the order of %1, %2
    bool needsSelection = false; // the window asks for a selection in values' list first
};

// A button that changes boxes and sends nothing.
struct ResetOperation
{
    QString button;
    QVector<Assignment> assignments;
};

// The box whose text is the station address of every request.
inline const QString kAddressSource = QStringLiteral("Slaveaddr");

// PendingCode of a write: its answer is only checked and logged.
inline constexpr int kWriteCode = 0;

// The function code of every read request, and of every reply worth decoding.
inline constexpr quint8 kReadFunction = 0x03;

const QVector<ReadOperation> &readOperations();
const QVector<WriteOperation> &writeOperations();
const QVector<ResetOperation> &resetOperations();

// Lookups; nullptr when there is no such row.
const ReadOperation *findReadOperation(const QString &button);
const ReadOperation *readOperationForCode(int code);
// The row that reads count registers from first.
const ReadOperation *readOperationFor(quint16 first, int count);
const WriteOperation *findWriteOperation(const QString &button);
const ResetOperation *findResetOperation(const QString &button);
