/*
 * Turns the text a user writes for a network port into a checked scheme, host and port, and writes
 * such an address back as text. parse works from left to right: the scheme is looked up in
 * kSchemes, then the host is cut off and tested, then the port. The first step that fails leaves
 * through refuse with a translated reason. The same table serves scheme(), so toString gives a
 * text that parse takes. A host is tested for its form alone; no name is looked up here.
 */
#include "networkaddress.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QStringList>

namespace {

constexpr int kMaxHostLength = 253;
constexpr int kMaxLabelLength = 63;

struct Scheme {
    const char *name;
    NetworkAddress::Kind kind;
    quint16 defaultPort; // 0: the port must be given
};

// Names stand in lower case, since parse lowers the user's text before an exact comparison.
constexpr Scheme kSchemes[] = {
    {"tcp", NetworkAddress::Kind::RtuOverTcp, 0},
    {"rfc2217", NetworkAddress::Kind::Rfc2217, 0},
    {"modbus-tcp", NetworkAddress::Kind::ModbusTcp, NetworkAddress::kModbusTcpPort},
};

const Scheme *schemeNamed(const QString &name)
{
    for (const Scheme &s : kSchemes) {
        if (name == QLatin1String(s.name))
            return &s;
    }
    return nullptr;
}

// A kind without a row gets the first one, so a value added to Kind needs a row in kSchemes or
// scheme() would call it "tcp".
const Scheme &schemeOf(NetworkAddress::Kind kind)
{
    for (const Scheme &s : kSchemes) {
        if (s.kind == kind)
            return s;
    }
    return kSchemes[0];
}

// ASCII digits only, and at least one: no sign, no space, no digits of other scripts.
bool isDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A host name by its labels, or a dotted IPv4 address when it is all digits.
bool hostNameValid(const QString &host)
{
    if (host.isEmpty() || host.size() > kMaxHostLength)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'));
    bool allDigits = true;
    for (const QString &label : labels) {
        // A leading, trailing or doubled dot gives an empty label, so "host." is refused as well.
        if (label.isEmpty() || label.size() > kMaxLabelLength)
            return false;
        if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
        for (QChar c : label) {
            const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
            if (!ok)
                return false;
        }
        allDigits = allDigits && isDigits(label);
    }
    if (!allDigits)
        return true;
    // 999.1.1.1 or 10.1 is no name and no address.
    if (labels.size() != 4)
        return false;
    for (const QString &label : labels) {
        // The length is tested first: a label may have 63 digits, and toInt returns 0 on overflow,
        // which would pass as a valid octet.
        if (label.size() > 3 || label.toInt() > 255)
            return false;
    }
    return true;
}

std::optional<NetworkAddress> refuse(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

} // namespace

NetworkAddress::NetworkAddress(Kind kind, const QString &host, quint16 port)
    : m_kind(kind), m_host(host), m_port(port)
{
}

bool NetworkAddress::looksLikeNetwork(const QString &text)
{
    return text.trimmed().contains(QLatin1String("://"));
}

std::optional<NetworkAddress> NetworkAddress::parse(const QString &input, QString *error)
{
    const QString text = input.trimmed();
    const int sep = int(text.indexOf(QLatin1String("://")));
    if (sep < 0) {
        return refuse(error, tr("\"%1\" 不是网络地址, 应写作 tcp://主机:端口, rfc2217://主机:端口 "
                                "或 modbus-tcp://主机[:端口]")
                                 .arg(text));
    }
    const Scheme *scheme = schemeNamed(text.left(sep).toLower());
    if (!scheme) {
        return refuse(error, tr("未知的网络端口类型 \"%1\", 可用 tcp, rfc2217, modbus-tcp").arg(text.left(sep)));
    }
    const QString rest = text.mid(sep + 3);
    if (rest.isEmpty())
        return refuse(error, tr("\"%1\" 缺少主机名").arg(text));

    QString host;
    QString tail; // what follows the host: empty or :PORT
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = int(rest.indexOf(QLatin1Char(']')));
        if (close < 0)
            return refuse(error, tr("\"%1\" 中的 IPv6 地址缺少 \"]\"").arg(text));
        // For [::1]:4001 close is 4, so host becomes ::1 and tail :4001.
        host = rest.mid(1, close - 1);
        QHostAddress address;
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return refuse(error, tr("\"%1\" 不是有效的 IPv6 地址").arg(host));
        host = host.toLower();
        tail = rest.mid(close + 1);
    } else {
        const int colon = int(rest.indexOf(QLatin1Char(':')));
        // Without brackets, a second colon leaves no way to tell where the host ends and the port
        // begins.
        if (colon >= 0 && rest.indexOf(QLatin1Char(':'), colon + 1) >= 0) {
            return refuse(error, tr("IPv6 地址须写在方括号内, 例如 %1://[::1]:%2")
                                     .arg(QLatin1String(scheme->name))
                                     .arg(scheme->defaultPort ? scheme->defaultPort : 4001));
        }
        host = colon < 0 ? rest : rest.left(colon);
        // The tail keeps its colon, so "host:" is refused for its missing digits and does not fall
        // back on the default port.
        tail = colon < 0 ? QString() : rest.mid(colon);
        if (host.isEmpty())
            return refuse(error, tr("\"%1\" 缺少主机名").arg(text));
        if (!hostNameValid(host))
            return refuse(error, tr("\"%1\" 不是有效的主机名或 IPv4 地址").arg(host));
    }

    // Wider than a port, to hold 65536 as "too large". With no tail, modbus-tcp keeps 502, while
    // tcp and rfc2217 keep 0 and are refused below.
    quint32 port = scheme->defaultPort;
    if (!tail.isEmpty()) {
        const QString digits = tail.mid(1);
        if (!tail.startsWith(QLatin1Char(':')) || !isDigits(digits))
            return refuse(error, tr("\"%1\" 中主机名之后应为 :端口, 而不是 \"%2\"").arg(text, tail));
        // Longer numbers are not converted, so toUInt cannot overflow; 000502 is therefore refused
        // too.
        port = digits.size() > 5 ? 65536 : digits.toUInt();
        if (port == 0 || port > 65535)
            return refuse(error, tr("端口 %1 超出范围 (1~65535)").arg(digits));
    } else if (port == 0) {
        return refuse(error, tr("\"%1\" 缺少端口, 应写作 %2://主机:端口").arg(text, QLatin1String(scheme->name)));
    }
    return NetworkAddress(scheme->kind, host, quint16(port));
}

QString NetworkAddress::scheme() const
{
    return QLatin1String(schemeOf(m_kind).name);
}

QString NetworkAddress::endpoint() const
{
    // parse lets no colon into a name or an IPv4 address, so a colon marks an IPv6 host, which is
    // stored without its brackets.
    const QString host = m_host.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_host + QLatin1Char(']') : m_host;
    return host + QLatin1Char(':') + QString::number(m_port);
}

QString NetworkAddress::toString() const
{
    return scheme() + QLatin1String("://") + endpoint();
}
