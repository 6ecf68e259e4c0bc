#pragma once

#include "linesettings.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <bitset>
#include <initializer_list>
#include <optional>
#include <vector>

// The client side of Telnet with the Com Port Control option (RFC 854, 856, 858, 2217), with no
// socket: bytes from the server go in, the data bytes among them and what the server said come
// out, and what is to be sent back waits in outgoing().
//
// The options wanted are BINARY and SUPPRESS-GO-AHEAD both ways and COM-PORT-OPTION from the
// client; every other option is refused once (a flood of them costs nothing). A sub-negotiation
// longer than MaxSubnegotiation is a fault: decoding stops there, the data before it stays
// decoded. Memory is bounded by the input given.
class TelnetComPort
{
public:
    static constexpr qsizetype MaxSubnegotiation = 64;

    struct Event
    {
        enum class Kind {
            ComPortAccepted, // the server agreed to COM-PORT-OPTION
            ComPortRefused,
            BaudRate, // the server's answer to SET-BAUDRATE: value
            DataSize, // value
            Parity, // value, RFC 2217's number
            StopSize, // value, RFC 2217's number
            Control, // value, RFC 2217's number
            LineState, // value: the line-state bits
            ModemState, // value: the modem-state bits
        };
        Kind kind = Kind::ComPortAccepted;
        quint32 value = 0;
        friend bool operator==(const Event &, const Event &) = default;
    };

    // Telnet's option codes and RFC 2217's sub-negotiation codes used here.
    enum : quint8 {
        Iac = 255,
        Dont = 254,
        Do = 253,
        Wont = 252,
        Will = 251,
        Sb = 250,
        Se = 240,
        OptionBinary = 0,
        OptionSuppressGoAhead = 3,
        OptionComPort = 44,
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        SetLineStateMask = 10,
        SetModemStateMask = 11,
        ServerOffset = 100, // the server answers code + 100
    };
    // SET-CONTROL values.
    enum : quint8 {
        ControlNoFlow = 1,
        ControlXonXoff = 2,
        ControlHardware = 3,
        ControlDtrOn = 8,
        ControlDtrOff = 9,
        ControlRtsOn = 11,
        ControlRtsOff = 12,
    };

    // Queues the opening negotiation.
    TelnetComPort();

    // Decodes bytes from the server: appends the data bytes to `data` and what the server said
    // to `events`. After a fault, nothing more is decoded.
    void receive(QByteArrayView bytes, QByteArray &data, std::vector<Event> &events);
    // Why decoding stopped (a text of FixedText::Port), if it did.
    const std::optional<QString> &fault() const { return m_fault; }

    // Queues the line settings, as RFC 2217's sub-negotiations, and the state masks.
    void requestSettings(qint32 baud, const LineSettings &line);
    // The SET-CONTROL values requestSettings() sends, in order.
    static std::vector<quint8> controlValues(const LineSettings &line);
    static quint8 parityCode(LineSettings::Parity parity);
    static quint8 stopSizeCode(LineSettings::StopBits stopBits);

    // What is to be sent to the server; taken, it is gone.
    QByteArray takeOutgoing();
    // Data for the server, with IAC doubled.
    static QByteArray escape(QByteArrayView data);

private:
    enum class State { Data, Command, Option, Subnegotiation, SubnegotiationIac, Faulted };

    void option(quint8 verb, quint8 code);
    void subnegotiation(std::vector<Event> &events);
    void send(std::initializer_list<quint8> bytes);
    void sendSubnegotiation(quint8 code, QByteArrayView value);

    State m_state = State::Data;
    quint8 m_verb = 0;
    QByteArray m_sub;
    QByteArray m_outgoing;
    std::optional<QString> m_fault;
    std::bitset<256> m_localOn; // options this side has on
    std::bitset<256> m_remoteOn; // options the server has on
    std::bitset<256> m_refused; // options refused once already
};
