/*
 * Holds the register table and answers lookups in it, along with the entries of the index lists
 * and the request texts that name registers. The table is built on first use and not changed
 * afterwards, so the pointers and references handed out stay valid while the program runs. Lookups
 * by number and name walk the rows and take the first match; describe() goes through the one by
 * number.
 */
#include "moduleregisters.h"

#include "valuecodec.h"

const QVector<RegisterDescription> &moduleRegisters()
{
    using R = ModuleRegister;
    using K = RegisterKind;
    using L = RegisterList;
    // The highest index, not the size: twelve rates give the range 0 to 11.
    const int rates = int(kModuleRates.size()) - 1;
    static const QVector<RegisterDescription> kRows = {
        {R::Channel1, "ch1", K::SignedTenths, -32768, 32767, L::None, false},
        {R::Channel2, "ch2", K::SignedTenths, -32768, 32767, L::None, false},
        {R::Offset1, "offset1", K::SignedTenths, -128, 127, L::None, true},
        {R::Offset2, "offset2", K::SignedTenths, -128, 127, L::None, true},
        {R::Board, "board", K::SignedTenths, -32768, 32767, L::None, false},
        {R::Id, "id", K::Id, 0, 65535, L::None, false},
        {R::Address, "address", K::Unsigned, 1, 247, L::None, true},
        {R::Rate, "rate", K::ListIndex, 0, rates, L::Rates, true},
        {R::Parity, "parity", K::ListIndex, 0, int(kModuleParities.size()) - 1, L::Parities, true},
        {R::StopBits, "stop", K::ListIndex, 0, int(kModuleStopBits.size()) - 1, L::StopBits, true},
        {R::SensorType1, "type1", K::ListIndex, 0, int(kModuleSensorTypes.size()) - 1, L::SensorTypes, true},
        {R::SensorType2, "type2", K::ListIndex, 0, int(kModuleSensorTypes.size()) - 1, L::SensorTypes, true},
    };
    return kRows;
}

const RegisterDescription *findRegister(quint16 number)
{
    for (const RegisterDescription &row : moduleRegisters()) {
        if (registerNumber(row.reg) == number)
            return &row;
    }
    return nullptr;
}

// The comparison is case-sensitive: "ch1" is found, "CH1" gives nullptr.
const RegisterDescription *findRegister(const QString &name)
{
    for (const RegisterDescription &row : moduleRegisters()) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

// Dereferences the lookup without a test, so a new enumerator must get its row in kRows before it
// is used here.
const RegisterDescription &describe(ModuleRegister reg)
{
    // Every enumerator has its row; the table and the enum are kept together.
    return *findRegister(registerNumber(reg));
}

int listSize(RegisterList list)
{
    switch (list) {
    case RegisterList::None:
        return 0;
    case RegisterList::Rates:
        return int(kModuleRates.size());
    case RegisterList::Parities:
        return int(kModuleParities.size());
    case RegisterList::StopBits:
        return int(kModuleStopBits.size());
    case RegisterList::SensorTypes:
        return int(kModuleSensorTypes.size());
    }
    return 0;
}

QString listEntry(RegisterList list, int index)
{
    // Keeps at() within the arrays. RegisterList::None has size 0, so it ends here for any index.
    if (index < 0 || index >= listSize(list))
        return QString();
    switch (list) {
    case RegisterList::None:
        return QString();
    case RegisterList::Rates:
        return QString::number(kModuleRates.at(std::size_t(index)));
    case RegisterList::Parities:
        return QLatin1String(kModuleParities.at(std::size_t(index)));
    case RegisterList::StopBits:
        return QLatin1String(kModuleStopBits.at(std::size_t(index)));
    case RegisterList::SensorTypes:
        return QLatin1String(kModuleSensorTypes.at(std::size_t(index)));
    }
    return QString();
}

QString readRequestText(ModuleRegister first, int count)
{
    return QStringLiteral(" 03 %1 %2").arg(unsignedPair(registerNumber(first)), unsignedPair(count));
}

// values may itself hold markers such as %1: the two-argument arg() fills both places in one pass
// and leaves markers inside the inserted text for the caller.
QString writeSingleText(ModuleRegister reg, const QString &values)
{
    return QStringLiteral(" 06 %1 %2").arg(unsignedPair(registerNumber(reg)), values);
}

QString writeMultipleText(ModuleRegister first, int count, const QString &values)
{
    // The third group is the byte count, two per register: 2 registers give 4. One arg() call
    // fills all four places, so markers inside values survive here too.
    return QStringLiteral(" 10 %1 %2 %3 %4")
        .arg(unsignedPair(registerNumber(first)), unsignedPair(count), hexGroup(2 * count), values);
}

// Judges one number only. For a write of several registers each has to be asked about: 0007 gives
// false, yet a write of two from there reaches the stop bits at 0008.
bool movesModule(quint16 number)
{
    return number == registerNumber(ModuleRegister::Address) || number == registerNumber(ModuleRegister::Rate)
           || number == registerNumber(ModuleRegister::Parity) || number == registerNumber(ModuleRegister::StopBits);
}
