#pragma once

#include <QCoreApplication>
#include <QString>

#include <optional>

// Where a module behind the network is reached, as the user writes it:
//   tcp://HOST:PORT         RTU frames over a TCP stream (a device server in raw mode)
//   rfc2217://HOST:PORT     the same through telnet with the COM-PORT-OPTION
//   modbus-tcp://HOST[:PORT] a Modbus TCP gateway (MBAP), port 502 when omitted
// HOST is a name, an IPv4 address or an IPv6 address in brackets.
class NetworkAddress
{
    Q_DECLARE_TR_FUNCTIONS(NetworkAddress)

public:
    enum class Kind { RtuOverTcp, Rfc2217, ModbusTcp };

    static constexpr quint16 kModbusTcpPort = 502;

    NetworkAddress() = default;
    NetworkAddress(Kind kind, const QString &host, quint16 port);

    // The address text names, or nothing with the reason in *error.
    static std::optional<NetworkAddress> parse(const QString &text, QString *error = nullptr);
    // True when text is written as a network address at all (SCHEME://...),
    // right or wrong: a port text that is not one names a local device.
    static bool looksLikeNetwork(const QString &text);

    Kind kind() const { return m_kind; }
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    QString scheme() const;
    // HOST:PORT, an IPv6 host in brackets: what the "连接" lines name.
    QString endpoint() const;
    // The address as parse reads it back, the port always written.
    QString toString() const;

    bool operator==(const NetworkAddress &other) const
    {
        return m_kind == other.m_kind && m_host == other.m_host && m_port == other.m_port;
    }
    bool operator!=(const NetworkAddress &other) const { return !(*this == other); }

private:
    Kind m_kind = Kind::RtuOverTcp;
    QString m_host;
    quint16 m_port = 0;
};
