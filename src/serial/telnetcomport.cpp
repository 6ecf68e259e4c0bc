/*
 * Turns the server's Telnet byte stream into plain data and events, and builds the bytes that go
 * back. A state machine walks the input one byte at a time and hands finished option commands and
 * sub-negotiations to their own handlers. Its state outlives each call, so a command may be split
 * across reads at any byte. Replies, the opening negotiation and requested settings all gather in
 * one outgoing buffer, in the order they were produced, until the caller takes it.
 */
#include "telnetcomport.h"

#include "fixedtexts.h"

#include <utility>

namespace {

// An option listed here may be switched on by the server's DO; DO for any other code is met with
// WONT.
bool wantedLocally(quint8 code)
{
    return code == TelnetComPort::OptionBinary || code == TelnetComPort::OptionSuppressGoAhead
        || code == TelnetComPort::OptionComPort;
}

bool wantedRemotely(quint8 code)
{
    // Some servers announce COM-PORT-OPTION themselves; it does no harm to agree.
    return code == TelnetComPort::OptionBinary || code == TelnetComPort::OptionSuppressGoAhead
        || code == TelnetComPort::OptionComPort;
}

} // namespace

TelnetComPort::TelnetComPort()
{
    // Asked for once; the answers switch the options on (see option()), and are not answered again.
    send({ Iac, Will, OptionBinary, Iac, Do, OptionBinary, Iac, Will, OptionSuppressGoAhead, Iac, Do,
        OptionSuppressGoAhead, Iac, Will, OptionComPort });
    // Setting the bits before any answer comes is what keeps the server's DO or WILL from being
    // answered: option() finds no change. A refusal still finds the bit set, clears it and is
    // acknowledged once.
    m_localOn.set(OptionBinary).set(OptionSuppressGoAhead).set(OptionComPort);
    // COM-PORT-OPTION is left out because no DO was sent for it, so a server's own WILL 44 counts
    // as a change and gets DO 44.
    m_remoteOn.set(OptionBinary).set(OptionSuppressGoAhead);
}

void TelnetComPort::receive(QByteArrayView bytes, QByteArray &data, std::vector<Event> &events)
{
    for (const char c : bytes) {
        const auto byte = quint8(c);
        switch (m_state) {
        // The fault is final: no transition leaves this state, so later calls return at their
        // first byte and add nothing.
        case State::Faulted:
            return;
        case State::Data:
            if (byte == Iac)
                m_state = State::Command;
            else
                data.append(c);
            break;
        case State::Command:
            if (byte == Iac) {
                // A doubled IAC stands for one data byte of 255: the input 65 255 255 66 yields 65
                // 255 66.
                data.append(c);
                m_state = State::Data;
            } else if (byte >= Will && byte <= Dont) {
                // WILL, WONT, DO and DONT are the consecutive codes 251 to 254, so the range test
                // covers exactly these four. The verb is kept in a member because the option byte
                // may arrive in a later call.
                m_verb = byte;
                m_state = State::Option;
            } else if (byte == Sb) {
                // The buffer is not emptied when a sub-negotiation ends, so it has to be cleared
                // here or the old bytes would precede the new ones.
                m_sub.clear();
                m_state = State::Subnegotiation;
            } else {
                m_state = State::Data; // NOP, GA, a stray SE and the like carry nothing here
            }
            break;
        case State::Option:
            // Only DO and DONT speak about this side's options, so only they answer the WILL for
            // COM-PORT-OPTION. The event is raised even when option() finds nothing to change, as
            // with the first DO.
            if (m_verb == Do || m_verb == Dont) {
                if (byte == OptionComPort && m_verb == Do)
                    events.push_back({ Event::Kind::ComPortAccepted, 0 });
                else if (byte == OptionComPort && m_verb == Dont)
                    events.push_back({ Event::Kind::ComPortRefused, 0 });
            }
            option(m_verb, byte);
            m_state = State::Data;
            break;
        case State::Subnegotiation:
            if (byte == Iac) {
                m_state = State::SubnegotiationIac;
                break;
            }
            // Tested before appending, so 64 bytes fit and the 65th is the fault. The count
            // includes the option and code bytes, and a doubled IAC counts as one.
            if (m_sub.size() >= MaxSubnegotiation) {
                m_fault = FixedText::Port::protocolFault.toString().arg(
                    FixedText::Port::subnegotiationTooLong.toString().arg(MaxSubnegotiation));
                m_sub.clear();
                m_state = State::Faulted;
                return;
            }
            m_sub.append(c);
            break;
        case State::SubnegotiationIac:
            if (byte == Se) {
                subnegotiation(events);
                m_state = State::Data;
            } else {
                // IAC IAC is a 255 inside; anything else after IAC is taken as itself.
                m_state = State::Subnegotiation;
                // An escaped byte takes this path instead of the one above, so the limit must be
                // tested here too.
                if (m_sub.size() >= MaxSubnegotiation) {
                    m_fault = FixedText::Port::protocolFault.toString().arg(
                        FixedText::Port::subnegotiationTooLong.toString().arg(MaxSubnegotiation));
                    m_state = State::Faulted;
                    return;
                }
                m_sub.append(c);
            }
            break;
        }
    }
}

void TelnetComPort::option(quint8 verb, quint8 code)
{
    // Answered only when the state changes (RFC 854), so two sides never loop; an option not
    // wanted is refused once, so a flood of them is not answered by a flood.
    switch (verb) {
    case Do:
        if (wantedLocally(code)) {
            if (!m_localOn.test(code)) {
                m_localOn.set(code);
                send({ Iac, Will, code });
            }
        } else if (!m_refused.test(code)) {
            m_refused.set(code);
            send({ Iac, Wont, code });
        }
        break;
    case Dont:
        // An option that is already off gets no reply. After a DONT has cleared the bit, a later
        // DO for a wanted option is a change again and is answered with WILL.
        if (m_localOn.test(code)) {
            m_localOn.reset(code);
            send({ Iac, Wont, code });
        }
        break;
    case Will:
        if (wantedRemotely(code)) {
            if (!m_remoteOn.test(code)) {
                m_remoteOn.set(code);
                send({ Iac, Do, code });
            }
        } else if (!m_refused.test(code)) {
            m_refused.set(code);
            send({ Iac, Dont, code });
        }
        break;
    case Wont:
        if (m_remoteOn.test(code)) {
            m_remoteOn.reset(code);
            send({ Iac, Dont, code });
        }
        break;
    default:
        break;
    }
}

void TelnetComPort::subnegotiation(std::vector<Event> &events)
{
    // COM-PORT-OPTION answers: option, code, value. Anything else, or too short, is let go.
    if (m_sub.size() < 3 || quint8(m_sub.at(0)) != OptionComPort)
        return;
    // At least three bytes are present from here on, so indexes 0 to 2 are valid.
    const auto code = quint8(m_sub.at(1));
    const auto byteValue = quint8(m_sub.at(2));
    using Kind = Event::Kind;
    switch (code) {
    // Answers carry the request's code plus 100, so the reply to SET-BAUDRATE arrives as 101.
    case ServerOffset + SetBaudRate:
        // Option, code and a four-byte rate make six bytes; a shorter answer raises no event.
        if (m_sub.size() >= 6) {
            // Going through quint8 first keeps bytes above 127 from being sign-extended where char
            // is signed. The rate is big-endian: 0 1 194 0 gives 65536 + 49664 = 115200.
            const auto b = [this](int i) { return quint32(quint8(m_sub.at(i))); };
            events.push_back({ Kind::BaudRate, (b(2) << 24) | (b(3) << 16) | (b(4) << 8) | b(5) });
        }
        break;
    case ServerOffset + SetDataSize:
        events.push_back({ Kind::DataSize, byteValue });
        break;
    case ServerOffset + SetParity:
        events.push_back({ Kind::Parity, byteValue });
        break;
    case ServerOffset + SetStopSize:
        events.push_back({ Kind::StopSize, byteValue });
        break;
    case ServerOffset + SetControl:
        events.push_back({ Kind::Control, byteValue });
        break;
    case ServerOffset + 6: // NOTIFY-LINESTATE
        events.push_back({ Kind::LineState, byteValue });
        break;
    case ServerOffset + 7: // NOTIFY-MODEMSTATE
        events.push_back({ Kind::ModemState, byteValue });
        break;
    default:
        break;
    }
}

void TelnetComPort::send(std::initializer_list<quint8> bytes)
{
    // Bytes are queued as given, with no doubling of IAC, since the callers pass the command bytes
    // themselves.
    for (const quint8 b : bytes)
        m_outgoing.append(char(b));
}

void TelnetComPort::sendSubnegotiation(quint8 code, QByteArrayView value)
{
    send({ Iac, Sb, OptionComPort, code });
    // Only the value is escaped; the framing IACs must stay single. The modem mask 255 therefore
    // goes out as 255 250 44 11 255 255 255 240.
    m_outgoing.append(escape(value));
    send({ Iac, Se });
}

quint8 TelnetComPort::parityCode(LineSettings::Parity parity)
{
    // Indexed by the enumerator's number, so the table must follow the order of
    // LineSettings::Parity; even and odd swap places on the wire. The index is not range-checked.
    static constexpr quint8 codes[] = { 1, 3, 2, 4, 5 }; // none, even, odd, mark, space
    return codes[std::size_t(parity)];
}

quint8 TelnetComPort::stopSizeCode(LineSettings::StopBits stopBits)
{
    static constexpr quint8 codes[] = { 1, 3, 2 }; // one, one and a half, two
    return codes[std::size_t(stopBits)];
}

std::vector<quint8> TelnetComPort::controlValues(const LineSettings &line)
{
    // The order must match LineSettings::FlowControl, whose number is the index.
    static constexpr quint8 flows[] = { ControlNoFlow, ControlHardware, ControlXonXoff };
    // Flow control comes first, then DTR, then RTS where it is sent. No flow control with DTR on
    // and RTS off gives 1, 8, 12.
    std::vector<quint8> values { flows[std::size_t(line.flowControl)], line.dtr ? ControlDtrOn : ControlDtrOff };
    // Under RTS/CTS flow control RTS is the server's.
    if (line.flowControl != LineSettings::FlowControl::RtsCts)
        values.push_back(line.rts ? ControlRtsOn : ControlRtsOff);
    return values;
}

void TelnetComPort::requestSettings(qint32 baud, const LineSettings &line)
{
    const auto rate = quint32(baud);
    // Most significant byte first, whatever the host's byte order: 9600 becomes 0 0 37 128.
    const char rateBytes[] = { char(rate >> 24), char(rate >> 16), char(rate >> 8), char(rate) };
    sendSubnegotiation(SetBaudRate, QByteArrayView(rateBytes, 4));
    const char dataSize = char(line.dataBits);
    sendSubnegotiation(SetDataSize, QByteArrayView(&dataSize, 1));
    const char parity = char(parityCode(line.parity));
    sendSubnegotiation(SetParity, QByteArrayView(&parity, 1));
    const char stopSize = char(stopSizeCode(line.stopBits));
    sendSubnegotiation(SetStopSize, QByteArrayView(&stopSize, 1));
    for (const quint8 value : controlValues(line)) {
        const char v = char(value);
        sendSubnegotiation(SetControl, QByteArrayView(&v, 1));
    }
    // Breaks, framing, parity and overrun errors; every modem line and its change.
    const char lineMask = char(0x1e);
    sendSubnegotiation(SetLineStateMask, QByteArrayView(&lineMask, 1));
    const char modemMask = char(0xff);
    sendSubnegotiation(SetModemStateMask, QByteArrayView(&modemMask, 1));
}

QByteArray TelnetComPort::takeOutgoing()
{
    // The exchange leaves an empty buffer behind, so no byte is handed out twice.
    return std::exchange(m_outgoing, {});
}

QByteArray TelnetComPort::escape(QByteArrayView data)
{
    QByteArray escaped;
    escaped.reserve(data.size());
    for (const char c : data) {
        escaped.append(c);
        if (quint8(c) == Iac)
            escaped.append(c);
    }
    return escaped;
}
