/*
 * Splits a broker address into its parts and writes the parts back as text. parse() cuts from the
 * outside in: the scheme, the topic prefix after the first slash, the user before the last '@',
 * and then host and port, bracketed or plain. Each cut works on what the one before it left, so
 * their order matters. A refused address gives no value and one reason in words. isTopicLevel()
 * checks the levels of the prefix here and the module ids in ReadingMessages.
 */
#include "mqtturl.h"

#include <QStringList>

namespace {

bool fail(QString *error, const QString &why)
{
    // error may be null, for a caller that wants no reason.
    if (error)
        *error = why;
    return false;
}

bool validHost(const QString &host)
{
    // 253 characters is the longest a DNS name can be in text.
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        // isLetterOrNumber() takes letters of every script; the test against 128 keeps it to
        // ASCII.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'-' && c != u'_')
            return false;
    }
    return true;
}

// Digits only: toUInt() would take "+5" and " 5".
std::optional<quint16> parsePort(const QString &text)
{
    // Five digits reach 99999 at most, so toUInt() cannot overflow, and the range check below
    // refuses 0 and 65536 upwards.
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    const uint port = text.toUInt();
    if (port == 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

} // namespace

bool isTopicLevel(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c == u'/' || c == u'+' || c == u'#' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

std::optional<MqttUrl> MqttUrl::parse(const QString &text, QString *error)
{
    MqttUrl url;
    QString rest;
    if (text.startsWith(QLatin1String("mqtt://"))) {
        rest = text.mid(7);
    } else if (text.startsWith(QLatin1String("mqtts://"))) {
        url.tls = true;
        // Set before the authority is read, so that a port written in the address replaces it.
        url.port = kTlsPort;
        rest = text.mid(8);
    } else {
        fail(error, QStringLiteral("%1: not an MQTT address (mqtt://[user@]host[:port][/prefix] or mqtts://...)")
                        .arg(text));
        return std::nullopt;
    }

    const int slash = rest.indexOf(u'/');
    QString authority = slash < 0 ? rest : rest.left(slash);
    if (slash >= 0) {
        QString prefix = rest.mid(slash + 1);
        // "site/a/" and "site/a" name the same prefix. When only slashes follow the host, the
        // default prefix stays.
        while (prefix.endsWith(u'/'))
            prefix.chop(1);
        if (!prefix.isEmpty()) {
            const QStringList levels = prefix.split(u'/');
            for (const QString &level : levels) {
                if (!isTopicLevel(level)) {
                    fail(error, QStringLiteral("%1: the topic prefix \"%2\" has an empty level, a wildcard "
                                               "(+ or #) or a control character")
                                    .arg(text, prefix));
                    return std::nullopt;
                }
            }
            url.prefix = prefix;
        }
    }

    // The last '@' divides, so a user name may hold one: me@site@host gives the user "me@site".
    const int at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        url.user = authority.left(at);
        authority = authority.mid(at + 1);
        if (url.user.contains(u':')) {
            // The address is not repeated: it holds the password.
            fail(error, QStringLiteral("a password does not belong in the MQTT address; give it in a file "
                                       "(--password-file) or the environment"));
            return std::nullopt;
        }
        if (url.user.isEmpty()) {
            fail(error, QStringLiteral("%1: an empty user name before '@'").arg(text));
            return std::nullopt;
        }
    }

    QString host = authority;
    const int colon = authority.lastIndexOf(u':');
    if (authority.startsWith(u'[')) {
        // [IPv6]:port
        const int close = authority.indexOf(u']');
        if (close < 0) {
            fail(error, QStringLiteral("%1: no ']' after the IPv6 address").arg(text));
            return std::nullopt;
        }
        // In "[::1]:1884" the bracket closes at 4, so host is "::1" and after is ":1884".
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(u':')) {
            fail(error, QStringLiteral("%1: junk after the IPv6 address").arg(text));
            return std::nullopt;
        }
        if (!after.isEmpty()) {
            const auto port = parsePort(after.mid(1));
            if (!port) {
                fail(error, QStringLiteral("%1: the port must be 1 to 65535").arg(text));
                return std::nullopt;
            }
            url.port = *port;
        }
        // Starts false for "[]". The dot is let through for an IPv4 tail, as in ::ffff:10.0.0.1.
        bool hexOk = !host.isEmpty();
        for (const QChar c : host)
            hexOk = hexOk && (c == u':' || c == u'.' || (c.unicode() < 128 && c.isLetterOrNumber()));
        if (!hexOk) {
            fail(error, QStringLiteral("%1: \"%2\" is not an IPv6 address").arg(text, host));
            return std::nullopt;
        }
        url.host = host;
        return url;
    }
    // An IPv6 address without brackets ends here: "::1" is cut into the host ":" and port 1, and
    // validHost() refuses that host.
    if (colon >= 0) {
        host = authority.left(colon);
        const auto port = parsePort(authority.mid(colon + 1));
        if (!port) {
            fail(error, QStringLiteral("%1: the port must be 1 to 65535").arg(text));
            return std::nullopt;
        }
        url.port = *port;
    }
    if (!validHost(host)) {
        fail(error, host.isEmpty() ? QStringLiteral("%1: no broker host").arg(text)
                                   : QStringLiteral("%1: \"%2\" is not a host name").arg(text, host));
        return std::nullopt;
    }
    url.host = host;
    return url;
}

QString MqttUrl::toString() const
{
    QString text = tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://");
    if (!user.isEmpty())
        text += user + u'@';
    // validHost() lets no colon through, so a parsed host with one came in brackets and gets them
    // back.
    text += host.contains(u':') ? u'[' + host + u']' : host;
    if (port != (tls ? kTlsPort : kPlainPort))
        text += u':' + QString::number(port);
    return text + u'/' + prefix;
}
