#pragma once

#include <QString>

// The lock file Qt Serial Port keeps beside an open port: "LCK.." and the
// device's path (without /dev/, its slashes as '_') in the first lock folder
// the program may write, as Qt picks it.
namespace SerialLock {

// The folder Qt writes port locks into; empty when none may be written.
QString folder();
// The lock file of devicePath in that folder.
QString pathFor(const QString &devicePath);

} // namespace SerialLock
