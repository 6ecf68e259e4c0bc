#pragma once

#include <QString>
#include <QStringView>

#include <variant>

// A serial port on a serial server, named as its users know it: "rfc2217://host:port" (Telnet
// with port control) or "socket://host:port" (bytes only). The host is an IPv4 address, an IPv6
// address in brackets ("[::1]") or a host name. Parsing checks the form only; nothing is
// looked up or connected.
class NetworkAddress
{
public:
    enum class Protocol { Rfc2217, RawTcp };

    // Whether the text is meant as a network address (it has a scheme), right or wrong: such a
    // text is never a device path.
    static bool isNetworkAddress(QStringView text);
    // The address, or the reason it is not one (a text of FixedText::Port naming what is wrong).
    static std::variant<NetworkAddress, QString> parse(QStringView text);

    Protocol protocol() const { return m_protocol; }
    // Without brackets, as QTcpSocket takes it.
    const QString &host() const { return m_host; }
    quint16 port() const { return m_port; }
    // "host:port", IPv6 in brackets: how messages name the server.
    QString hostAndPort() const;
    // The address as typed, the scheme in lower case.
    QString toString() const;

    friend bool operator==(const NetworkAddress &, const NetworkAddress &) = default;

private:
    NetworkAddress() = default;

    Protocol m_protocol = Protocol::RawTcp;
    QString m_host;
    quint16 m_port = 0;
};
