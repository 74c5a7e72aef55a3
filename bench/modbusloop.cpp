// The plain libmodbus peer of kt60ctl's watch, for bench_ctl: opens a
// serial device at a rate, 8N1, and reads the module's two channel registers
// (0x0028 and 0x0029 of station 1) back to back as many times as asked, with
// nothing between one read and the next. No Qt, nothing of the tool's own.
//
//   modbusloop DEVICE RATE POLLS
//
// Prints "polls N ok M seconds S last A B" on stdout, S the wall time of the
// reads alone (from before the first to after the last); exits 1 when a read
// failed, 2 on bad arguments or a device that does not open.
#include <modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

constexpr int kStation = 1;
constexpr int kChannel1 = 0x0028; // channel 2 follows
constexpr int kChannels = 2;

double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DEVICE RATE POLLS\n", argv[0]);
        return 2;
    }
    const int rate = std::atoi(argv[2]);
    const int polls = std::atoi(argv[3]);
    if (rate <= 0 || polls <= 0) {
        std::fprintf(stderr, "modbusloop: bad rate or poll count\n");
        return 2;
    }
    modbus_t *ctx = modbus_new_rtu(argv[1], rate, 'N', 8, 1);
    if (!ctx) {
        std::fprintf(stderr, "modbusloop: %s\n", modbus_strerror(errno));
        return 2;
    }
    modbus_set_slave(ctx, kStation);
    modbus_set_response_timeout(ctx, 1, 0);
    if (modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "modbusloop: cannot open %s: %s\n", argv[1], modbus_strerror(errno));
        modbus_free(ctx);
        return 2;
    }
    std::uint16_t values[kChannels] = {0, 0};
    int ok = 0;
    const double start = monotonicSeconds();
    for (int i = 0; i < polls; ++i) {
        if (modbus_read_registers(ctx, kChannel1, kChannels, values) == kChannels)
            ++ok;
        else
            std::fprintf(stderr, "modbusloop: read %d: %s\n", i + 1, modbus_strerror(errno));
    }
    const double seconds = monotonicSeconds() - start;
    std::printf("polls %d ok %d seconds %.6f last %u %u\n", polls, ok, seconds, unsigned(values[0]),
                unsigned(values[1]));
    modbus_close(ctx);
    modbus_free(ctx);
    return ok == polls ? 0 : 1;
}
