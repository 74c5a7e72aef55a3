#pragma once

#include "moduleratetable.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>

// The module's registers, each described once: its name, its number, the
// kind of value it holds, the range the module documents and, for an index,
// the list it indexes. The window, kt60ctl, the profiles, the watch, the bus
// scan and 读取全部 all take register numbers from here; the simulator keeps
// its own table as an independent check.

enum class ModuleRegister : quint16 {
    Address = 0x0001,     // station address
    Rate = 0x0003,        // index into kModuleRates
    Board = 0x0005,       // board (NTC) temperature
    StopBits = 0x0008,    // index into kModuleStopBits
    Parity = 0x0009,      // index into kModuleParities
    Id = 0x0021,          // the module's random ID
    Channel1 = 0x0028,    // channel 1 temperature, channel 2 follows
    Channel2 = 0x0029,
    Offset1 = 0x01F4,     // channel 1 offset, channel 2's follows
    Offset2 = 0x01F5,
    SensorType1 = 0x0258, // index into kModuleSensorTypes, channel 2's follows
    SensorType2 = 0x0259,
};

constexpr quint16 registerNumber(ModuleRegister r)
{
    return quint16(r);
}

enum class RegisterKind {
    SignedTenths, // signed 16-bit, tenths of a degree
    Unsigned,     // unsigned 16-bit in decimal
    ListIndex,    // an index into the register's list
    Id,           // an identifier, unsigned, only read
};

// The lists an index register takes its values from.
enum class RegisterList {
    None,
    Rates,
    Parities,
    StopBits,
    SensorTypes,
};

// The module's lists, in the order of their register values.
inline constexpr std::array<const char *, 3> kModuleParities = {"none", "odd", "even"};
inline constexpr std::array<const char *, 3> kModuleStopBits = {"1", "1.5", "2"};
inline constexpr std::array<const char *, 2> kModuleSensorTypes = {"PT100", "PT1000"};

struct RegisterDescription
{
    ModuleRegister reg;
    const char *name; // the name kt60ctl and the profiles give it: "ch1"
    RegisterKind kind;
    int low;          // the range the module documents, in register values
    int high;
    RegisterList list;
    bool writable;
};

// Every register, in the order they are listed to the user.
const QVector<RegisterDescription> &moduleRegisters();
// The row of reg; every ModuleRegister has one.
const RegisterDescription &describe(ModuleRegister reg);
// nullptr when the module has no such register or no such name.
const RegisterDescription *findRegister(quint16 number);
const RegisterDescription *findRegister(const QString &name);
// A register whose new value moves the module on the line (its station
// address, rate, parity or stop bits): a write of it can cut the link.
bool movesModule(quint16 number);
// Entries of a list, for people ("none", "1.5", "PT100"; a rate in bit/s).
int listSize(RegisterList list);
QString listEntry(RegisterList list, int index);

// The window's choice beside the module's range: the offset boxes (just1,
// just2) send any signed value the register holds, -3276.8 to 3276.7, as the
// window has always done, and leave it to the module to refuse; the profiles
// and kt60ctl keep to the module's range (Offset1/Offset2 above).
inline constexpr int kWindowOffsetLowTenths = -32768;
inline constexpr int kWindowOffsetHighTenths = 32767;

// Request texts after the address group, for the window's hex requests:
// " 03 00 28 00 02" reads count registers from first; " 06 00 01 %1" and
// " 10 01 F4 00 02 04 %1 %2" write, values standing for the value groups.
QString readRequestText(ModuleRegister first, int count);
QString writeSingleText(ModuleRegister reg, const QString &values);
QString writeMultipleText(ModuleRegister first, int count, const QString &values);
