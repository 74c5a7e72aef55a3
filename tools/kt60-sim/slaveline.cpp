#include "slaveline.h"

// termios2 lives in the kernel's headers, which clash with <termios.h>; this
// file therefore includes nothing else from the C library's terminal API.
#include <asm/termbits.h>
#include <sys/ioctl.h>

SlaveLine readSlaveLine(int masterFd)
{
    SlaveLine line;
    struct termios2 t {};
    // On a pty master the terminal requests act on the slave's settings.
    if (ioctl(masterFd, TCGETS2, &t) != 0)
        return line;
    line.valid = true;
    line.inputRate = int(t.c_ispeed);
    line.outputRate = int(t.c_ospeed);
    line.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    const bool lflagRaw = (t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN)) == 0;
    const bool iflagRaw = (t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON)) == 0;
    const bool oflagRaw = (t.c_oflag & OPOST) == 0;
    line.raw = lflagRaw && iflagRaw && oflagRaw;
    return line;
}
