// mbtcp-bridge: a Modbus TCP to RTU bridge built on libmodbus, the peer that
// the tests put between a Modbus TCP client and kt60-sim's pseudo-terminal.
// Each MBAP request goes out as an RTU request to the station its unit id
// names; the RTU reply's PDU comes back under the request's transaction id.
// A module's exception is passed on; no reply within the time-out, or one
// that libmodbus refuses (bad CRC, another station), gets exception 0B.
// One client at a time; the next waits in the listen queue.
//
//   mbtcp-bridge --device PATH [--baud RATE] [--parity N|E|O] [--stop 1|2]
//                [--port PORT] [--timeout MS] [-v]
//
// Prints "ready 127.0.0.1:PORT" once it listens (PORT 0: a free one).
// Exit status 2 for a bad option, 1 when the device or the port fails.
#include <modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Options
{
    std::string device;
    int baud = 9600;
    char parity = 'N';
    int stopBits = 1;
    int port = 0;
    int timeoutMs = 500;
    bool verbose = false;
};

int usage(const char *why)
{
    std::fprintf(stderr, "mbtcp-bridge: %s\nusage: mbtcp-bridge --device PATH [--baud RATE] [--parity N|E|O] "
                         "[--stop 1|2] [--port PORT] [--timeout MS] [-v]\n", why);
    return 2;
}

bool number(const char *text, int low, int high, int &out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    out = int(v);
    return true;
}

bool sendAll(int fd, const uint8_t *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// The RTU reply's PDU under the request's MBAP header.
bool replyPdu(int fd, const uint8_t *query, const uint8_t *pdu, int size)
{
    uint8_t adu[MODBUS_TCP_MAX_ADU_LENGTH];
    std::memcpy(adu, query, 4); // transaction and protocol id
    adu[4] = uint8_t((size + 1) >> 8);
    adu[5] = uint8_t((size + 1) & 0xFF);
    adu[6] = query[6];
    std::memcpy(adu + 7, pdu, size_t(size));
    return sendAll(fd, adu, size_t(7 + size));
}

} // namespace

int main(int argc, char *argv[])
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-v") {
            o.verbose = true;
        } else if (arg == "--device" && hasValue) {
            o.device = argv[++i];
        } else if (arg == "--baud" && hasValue) {
            if (!number(argv[++i], 1, 4000000, o.baud))
                return usage("--baud needs a rate in bit/s");
        } else if (arg == "--parity" && hasValue) {
            const std::string p = argv[++i];
            if (p != "N" && p != "E" && p != "O")
                return usage("--parity is N, E or O");
            o.parity = p[0];
        } else if (arg == "--stop" && hasValue) {
            if (!number(argv[++i], 1, 2, o.stopBits))
                return usage("--stop is 1 or 2");
        } else if (arg == "--port" && hasValue) {
            if (!number(argv[++i], 0, 65535, o.port))
                return usage("--port is 0..65535");
        } else if (arg == "--timeout" && hasValue) {
            if (!number(argv[++i], 1, 60000, o.timeoutMs))
                return usage("--timeout is 1..60000 ms");
        } else {
            return usage(("unknown or incomplete option " + arg).c_str());
        }
    }
    if (o.device.empty())
        return usage("--device PATH is required");

    modbus_t *rtu = modbus_new_rtu(o.device.c_str(), o.baud, o.parity, 8, o.stopBits);
    if (!rtu || modbus_connect(rtu) != 0) {
        std::fprintf(stderr, "mbtcp-bridge: cannot open %s: %s\n", o.device.c_str(), modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(rtu, uint32_t(o.timeoutMs / 1000), uint32_t(o.timeoutMs % 1000) * 1000);
    modbus_set_debug(rtu, o.verbose);

    modbus_t *tcp = modbus_new_tcp("127.0.0.1", o.port);
    const int server = tcp ? modbus_tcp_listen(tcp, 1) : -1;
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (server < 0 || getsockname(server, reinterpret_cast<sockaddr *>(&bound), &size) != 0) {
        std::fprintf(stderr, "mbtcp-bridge: cannot listen on 127.0.0.1:%d: %s\n", o.port, modbus_strerror(errno));
        return 1;
    }
    std::printf("ready 127.0.0.1:%d\n", ntohs(bound.sin_port));
    std::fflush(stdout);

    const int header = modbus_get_header_length(tcp); // the MBAP header, 7 bytes
    int listening = server;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        const int client = modbus_tcp_accept(tcp, &listening);
        if (client < 0)
            continue;
        for (;;) {
            const int length = modbus_receive(tcp, query);
            if (length < 0)
                break; // closed, or a request libmodbus cannot frame
            if (length <= header)
                continue;
            const int unit = query[6];
            if (unit > 247) {
                modbus_reply_exception(tcp, query, MODBUS_EXCEPTION_GATEWAY_PATH);
                continue;
            }
            // What came late for the last request is no reply to this one.
            modbus_flush(rtu);
            modbus_set_slave(rtu, unit);
            // The raw request is the station and the PDU; libmodbus adds the CRC.
            uint8_t raw[MODBUS_RTU_MAX_ADU_LENGTH];
            raw[0] = uint8_t(unit);
            const int pduSize = length - header;
            std::memcpy(raw + 1, query + header, size_t(pduSize));
            if (modbus_send_raw_request(rtu, raw, 1 + pduSize) < 0) {
                modbus_reply_exception(tcp, query, MODBUS_EXCEPTION_GATEWAY_TARGET);
                continue;
            }
            const int got = modbus_receive_confirmation(rtu, reply);
            if (got > 3) {
                if (!replyPdu(client, query, reply + 1, got - 3))
                    break;
            } else if (errno > MODBUS_ENOBASE && errno <= MODBUS_ENOBASE + MODBUS_EXCEPTION_GATEWAY_TARGET) {
                modbus_reply_exception(tcp, query, unsigned(errno - MODBUS_ENOBASE));
            } else if (unit != 0) {
                modbus_reply_exception(tcp, query, MODBUS_EXCEPTION_GATEWAY_TARGET);
            }
        }
        close(client);
    }
}
