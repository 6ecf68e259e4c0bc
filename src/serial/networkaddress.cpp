/*
 * Checks and takes apart a typed network address, and puts one together again as text. parse()
 * works from left to right on views of the trimmed text: scheme, host, then port, and the first
 * thing wrong ends it with a message quoting what was typed. The host and port are stored only
 * after every check has passed, so a returned address always has a host and a port other than 0.
 */
#include "networkaddress.h"

#include "fixedtexts.h"

#include <QHostAddress>

#include <algorithm>

namespace {

constexpr QLatin1StringView Rfc2217Scheme("rfc2217://");
constexpr QLatin1StringView RawTcpScheme("socket://");

// A DNS name: labels of letters, digits, '-' and '_' (seen in lab host names), split by dots.
bool isHostName(QStringView host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Counts the characters since the last dot. A dot at count 0 is refused, which rules out ".a"
    // and "a..b".
    qsizetype label = 0;
    for (const QChar c : host) {
        if (c == QLatin1Char('.')) {
            if (label == 0)
                return false;
            label = 0;
            continue;
        }
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!allowed || ++label > 63)
            return false;
    }
    // One closing dot is allowed, as in "host.", where the count is back at 0. An IPv4 address
    // passes too, being digits and dots.
    return label > 0 || host.endsWith(QLatin1Char('.'));
}

QString fault(QStringView text, QStringView reason)
{
    return FixedText::Port::badAddress.toString().arg(text.toString(), reason.toString());
}

} // namespace

bool NetworkAddress::isNetworkAddress(QStringView text)
{
    return text.trimmed().contains(QLatin1StringView("://"));
}

std::variant<NetworkAddress, QString> NetworkAddress::parse(QStringView text)
{
    using namespace FixedText::Port;
    const QStringView typed = text.trimmed();
    NetworkAddress address;
    QStringView rest;
    if (typed.startsWith(Rfc2217Scheme, Qt::CaseInsensitive)) {
        address.m_protocol = Protocol::Rfc2217;
        rest = typed.mid(Rfc2217Scheme.size());
    } else if (typed.startsWith(RawTcpScheme, Qt::CaseInsensitive)) {
        address.m_protocol = Protocol::RawTcp;
        rest = typed.mid(RawTcpScheme.size());
    } else {
        return fault(typed, addressNoScheme);
    }
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);

    QStringView host;
    QStringView afterHost;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fault(typed, addressBadBrackets);
        // For "[::1]:23" close is 4, so the host is "::1" and ":23" remains for the port check.
        host = rest.mid(1, close - 1);
        afterHost = rest.mid(close + 1);
        if (host.isEmpty())
            return fault(typed, addressNoHost);
        const QHostAddress ip(host.toString());
        if (ip.protocol() != QAbstractSocket::IPv6Protocol)
            return fault(typed, addressBadHost.toString().arg(host.toString()));
    } else {
        // The first colon ends the host, so an IPv6 address without brackets fails: "fe80::1"
        // leaves ":1" as the port text.
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        host = colon < 0 ? rest : rest.left(colon);
        afterHost = colon < 0 ? QStringView() : rest.mid(colon);
        if (host.isEmpty())
            return fault(typed, addressNoHost);
        if (!isHostName(host))
            return fault(typed, addressBadHost.toString().arg(host.toString()));
    }
    if (afterHost.isEmpty())
        return fault(typed, addressNoPort);
    if (!afterHost.startsWith(QLatin1Char(':')))
        return fault(typed, addressTrailing);
    QStringView portText = afterHost.mid(1);
    const qsizetype slash = portText.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        if (portText.left(slash).isEmpty())
            return fault(typed, addressNoPort);
        return fault(typed, addressTrailing);
    }
    if (portText.isEmpty())
        return fault(typed, addressNoPort);
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // toUInt() alone would also take a sign, as in "+23".
    const bool digitsOnly = std::all_of(portText.begin(), portText.end(), [](QChar c) { return c.isDigit(); });
    if (!ok || !digitsOnly || port == 0 || port > 65535)
        return fault(typed, addressBadPort.toString().arg(portText.toString()));
    address.m_host = host.toString();
    address.m_port = quint16(port);
    return address;
}

QString NetworkAddress::hostAndPort() const
{
    // parse() lets a colon into the host only from brackets, so a colon is enough to tell IPv6.
    const bool ipv6 = m_host.contains(QLatin1Char(':'));
    return ipv6 ? QStringLiteral("[%1]:%2").arg(m_host).arg(m_port) : QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

QString NetworkAddress::toString() const
{
    return (m_protocol == Protocol::Rfc2217 ? Rfc2217Scheme : RawTcpScheme) + hostAndPort();
}
