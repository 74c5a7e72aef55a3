/*
 * Keeps the window's operations as three constant tables, for reads, writes and resets, and looks
 * up their rows by button, pending code or register range. Rows name boxes and lists by string,
 * and a field's index or a value's place ties each name to its spot in the reply or request.
 * Composing a request starts from a row found by button, and decoding its reply from the row found
 * by code. The lookups hand out pointers into the tables, which are built on first use and stay
 * unchanged until the program ends.
 */
#include "registermap.h"

#include "moduleregisters.h"

Assignment Assignment::setText(const QString &target, const QString &text)
{
    Assignment a;
    a.target = target;
    a.kind = Text;
    a.text = text;
    return a;
}

Assignment Assignment::selectIndex(const QString &target, int index)
{
    Assignment a;
    a.target = target;
    a.kind = Index;
    a.index = index;
    return a;
}

Assignment Assignment::clearSelection(const QString &target)
{
    Assignment a;
    a.target = target;
    a.kind = ClearSelection;
    return a;
}

// Compares the text and the index whatever the kind. The three factories leave the field their
// kind doesn't use at its default, so equal changes compare equal; one filled by hand with a stray
// index would not.
bool Assignment::operator==(const Assignment &other) const
{
    return target == other.target && kind == other.kind && text == other.text && index == other.index;
}

namespace {

// A blanked box shows one blank until its reply comes.
Assignment blank(const char *target)
{
    return Assignment::setText(QLatin1String(target), QStringLiteral(" "));
}

// For lists emptied by dropping their selection, where blank() would set a text instead.
Assignment unselect(const char *target)
{
    return Assignment::clearSelection(QLatin1String(target));
}

// The whole word of register index.
ReplyField word(int index, Decoding decoding, const char *target)
{
    // index counts from the first register of the read, not from the module's register numbers: in
    // Command12, index 1 is the second of the two words.
    return ReplyField{index, false, decoding, QLatin1String(target)};
}

// Only the low byte of register index: an index the module keeps there.
ReplyField lowByte(int index, Decoding decoding, const char *target)
{
    return ReplyField{index, true, decoding, QLatin1String(target)};
}

ValueSource value(const char *source, Encoding encoding)
{
    return ValueSource{QLatin1String(source), encoding};
}

} // namespace

const QVector<ReadOperation> &readOperations()
{
    using D = Decoding;
    using R = ModuleRegister;
    // Codes must be unique and differ from kWriteCode, as the lookup by code takes the first match
    // and a write must find no row. Each pair of first register and count must be unique too, for
    // readOperationFor(). A field's index has to stay below its row's count, or the field is never
    // decoded.
    static const QVector<ReadOperation> kRows = {
        {"Command8", 2, R::Channel1, 1, {blank("CH1")}, {word(0, D::Temperature, "CH1")}},
        {"Command9", 3, R::Channel2, 1, {blank("CH2")}, {word(0, D::Temperature, "CH2")}},
        {"Command12", 6, R::Channel1, 2, {blank("CH1"), blank("CH2")},
         {word(0, D::Temperature, "CH1"), word(1, D::Temperature, "CH2")}},
        {"Command25", 8, R::Board, 1, {}, {word(0, D::Temperature, "NtcTemp")}},
        {"Command20", 9, R::Address, 1, {blank("fhGPRSaddr")}, {word(0, D::Unsigned, "fhGPRSaddr")}},
        // The rate index is the register's low byte.
        {"Command7", 10, R::Rate, 1, {}, {lowByte(0, D::ListIndex, "bt")}},
        {"Command36", 11, R::Id, 1, {blank("random_ID")}, {word(0, D::Unsigned, "random_ID")}},
        {"Command27", 20, R::SensorType1, 1, {blank("Array_type_CH1")},
         {word(0, D::ListIndex, "Array_type_CH1")}},
        {"Command40", 21, R::SensorType2, 1, {blank("Array_type_CH2")},
         {word(0, D::ListIndex, "Array_type_CH2")}},
        {"Command11", 28, R::SensorType1, 2, {blank("Array_type_CH1"), blank("Array_type_CH2")},
         {lowByte(0, D::ListIndex, "Array_type_CH1"), lowByte(1, D::ListIndex, "Array_type_CH2")}},
        {"Command2", 31, R::Offset1, 1, {blank("just1")}, {word(0, D::SignedTenths, "just1")}},
        {"Command14", 32, R::Offset2, 1, {blank("just2")}, {word(0, D::SignedTenths, "just2")}},
        {"Command22", 35, R::Offset1, 2, {blank("just1"), blank("just2")},
         {word(0, D::SignedTenths, "just1"), word(1, D::SignedTenths, "just2")}},
        {"Command65", 50, R::StopBits, 1, {unselect("usart_stop")}, {lowByte(0, D::ListIndex, "usart_stop")}},
        {"Command55", 51, R::Parity, 1, {unselect("usart_PS")}, {lowByte(0, D::ListIndex, "usart_PS")}},
    };
    return kRows;
}

const QVector<WriteOperation> &writeOperations()
{
    using E = Encoding;
    using R = ModuleRegister;
    // The nth value fills %n, so the order of values matters. An index gives one byte and needs
    // the "00" before it to make a whole word: index 5 in bt, 9600 baud, goes out as "00 05". The
    // pair encodings give both bytes and stand alone. The flag at the end marks rows that must not
    // go out without a selection.
    static const QVector<WriteOperation> kRows = {
        {"Command21", writeSingleText(R::Address, QStringLiteral("%1")), {value("fhGPRSaddr", E::UnsignedPair)}, false},
        {"Command6", writeSingleText(R::Rate, QStringLiteral("00 %1")), {value("bt", E::IndexGroup)}, true},
        {"Command64", writeSingleText(R::StopBits, QStringLiteral("00 %1")), {value("usart_stop", E::IndexGroup)}, true},
        {"Command60", writeSingleText(R::Parity, QStringLiteral("00 %1")), {value("usart_PS", E::IndexGroup)}, true},
        {"Command3", writeSingleText(R::Offset1, QStringLiteral("%1")), {value("just1", E::SignedTenthsPair)}, false},
        {"Command13", writeSingleText(R::Offset2, QStringLiteral("%1")), {value("just2", E::SignedTenthsPair)}, false},
        {"Command19", writeMultipleText(R::Offset1, 2, QStringLiteral("%1 %2")),
         {value("just1", E::SignedTenthsPair), value("just2", E::SignedTenthsPair)}, false},
        // The sensor type lists may be left without a choice: FF is sent then.
        {"Command26", writeSingleText(R::SensorType1, QStringLiteral("00 %1")), {value("Array_type_CH1", E::IndexGroup)}, false},
        {"Command41", writeSingleText(R::SensorType2, QStringLiteral("00 %1")), {value("Array_type_CH2", E::IndexGroup)}, false},
        {"Command15", writeMultipleText(R::SensorType1, 2, QStringLiteral("00 %1 00 %2")),
         {value("Array_type_CH1", E::IndexGroup), value("Array_type_CH2", E::IndexGroup)}, false},
    };
    return kRows;
}

const QVector<ResetOperation> &resetOperations()
{
    // Index 0 selects a list's first entry, which is not the same as clearing it: without a
    // selection a later write would send FF.
    static const QVector<ResetOperation> kRows = {
        {QStringLiteral("Command24"),
         {Assignment::setText(QStringLiteral("just1"), QStringLiteral("0")),
          Assignment::setText(QStringLiteral("just2"), QStringLiteral("0"))}},
        {QStringLiteral("Command10"),
         {Assignment::selectIndex(QStringLiteral("Array_type_CH1"), 0),
          Assignment::selectIndex(QStringLiteral("Array_type_CH2"), 0)}},
    };
    return kRows;
}

namespace {

// Matches the whole name, case included, and the first row wins. The loop variable has to stay a
// reference, since its address is returned; a copy would leave the caller with a dangling pointer.
template<typename Row>
const Row *findByButton(const QVector<Row> &rows, const QString &button)
{
    for (const Row &row : rows) {
        if (row.button == button)
            return &row;
    }
    return nullptr;
}

} // namespace

const ReadOperation *findReadOperation(const QString &button)
{
    return findByButton(readOperations(), button);
}

// Code 0 has no row here, which is how the answer to a write ends up decoding nothing.
const ReadOperation *readOperationForCode(int code)
{
    for (const ReadOperation &row : readOperations()) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

const ReadOperation *readOperationFor(quint16 first, int count)
{
    for (const ReadOperation &row : readOperations()) {
        // The first register alone is not enough: Command8 and Command12 both start at Channel1
        // and differ only in their counts, 1 and 2.
        if (registerNumber(row.first) == first && row.count == count)
            return &row;
    }
    return nullptr;
}

const WriteOperation *findWriteOperation(const QString &button)
{
    return findByButton(writeOperations(), button);
}

// composeRequest() doesn't search these rows, so a reset button has to be looked up here before a
// request is composed for it.
const ResetOperation *findResetOperation(const QString &button)
{
    return findByButton(resetOperations(), button);
}
