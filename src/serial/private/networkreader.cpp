/*
 * Connects to a serial port served over TCP, raw or through RFC 2217, and feeds what arrives into
 * the shared PortQueue. open() starts the connection; a raw one is ready once connected, while RFC
 * 2217 first negotiates the settings until checkNegotiation() finds an outcome. finishOpening()
 * hands the result to the callback in m_openDone, which is set as long as an opening is undecided;
 * m_opening covers the negotiation alone. From then on readAvailable() passes bytes through take()
 * and post(), pausing while the queue is full until resume(), and lose() reports the end of the
 * connection.
 */
#include "networkreader.h"

#include "fixedtexts.h"
#include "portevent.h"
#include "portqueue.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

using Kind = TelnetComPort::Event::Kind;

// Gives fractions only where needed: 1500 ms becomes "1.5" and 3000 ms becomes "3".
QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}

} // namespace

NetworkReader::NetworkReader(std::shared_ptr<PortQueue> queue, std::function<void()> notify, ComPort::ReadClock clock)
    : m_queue(std::move(queue))
    , m_notify(std::move(notify))
    , m_clock(std::move(clock))
{ }

NetworkReader::~NetworkReader()
{
    close();
}

void NetworkReader::open(const PortReader::Settings &settings, OpenDone done)
{
    m_openDone = std::move(done);
    m_settings = settings;
    auto parsed = NetworkAddress::parse(settings.path);
    if (const QString *fault = std::get_if<QString>(&parsed)) {
        // A bad address is reported through the callback before open() returns, and no socket is
        // created.
        fail(*fault);
        return;
    }
    m_address = std::get<NetworkAddress>(parsed);
    m_lost = false;
    m_levels = 0;
    m_pendingReads.clear();
    m_pendingBytes = 0;
    m_held.clear();
    m_openTimer = std::make_unique<QTimer>();
    m_openTimer->setSingleShot(true);
    connect(m_openTimer.get(), &QTimer::timeout, this, &NetworkReader::openingTimedOut);
    m_socket = std::make_unique<QTcpSocket>();
    // With a bounded buffer, bytes the queue has no room for stay in the socket, and TCP then
    // slows the server down instead of memory growing here.
    m_socket->setReadBufferSize(SocketBufferSize);
    connect(m_socket.get(), &QTcpSocket::connected, this, &NetworkReader::connected);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &NetworkReader::readAvailable);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, &NetworkReader::serverGone);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, &NetworkReader::serverGone);
    m_openTimer->start(ConnectTimeout);
    m_socket->connectToHost(m_address->host(), m_address->port());
}

void NetworkReader::connected()
{
    if (!m_openDone)
        return;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A raw connection has nothing to agree on and leaves m_telnet null, which is how take() knows
    // to pass bytes on undecoded.
    if (m_address->protocol() != NetworkAddress::Protocol::Rfc2217) {
        finishOpening({});
        return;
    }
    m_telnet = std::make_unique<TelnetComPort>();
    m_comPortAnswered = false;
    m_comPortRefused = false;
    m_settingsSent = false;
    m_mismatch.reset();
    m_expected.clear();
    m_opening = true;
    flushOutgoing();
    // Restarts the same timer, so the negotiation gets its own time however long the connecting
    // took.
    m_openTimer->start(ConfirmTimeout);
    // The server may have spoken first.
    readDuringNegotiation();
}

// How far the opening came decides the text: no connection yet, no answer about the COM port
// option, or settings still unconfirmed. In the last case m_expected cannot be empty, because
// checkNegotiation() ends the opening as soon as it is.
void NetworkReader::openingTimedOut()
{
    if (!m_opening) {
        fail(FixedText::Port::connectTimedOut.toString().arg(m_address->hostAndPort(), seconds(ConnectTimeout)));
        return;
    }
    if (!m_settingsSent) {
        fail(FixedText::Port::serverNoComPort.toString());
        return;
    }
    finishOpening(refusal(m_expected.front(), m_settings));
}

void NetworkReader::openingSocketError()
{
    if (!m_opening) {
        fail(socketFailure());
        return;
    }
    // Only noted here; checkNegotiation() turns it into the failure.
    m_lost = true;
    checkNegotiation();
}

// Reads all there is without asking the queue for room, as the server's answers may stand behind
// serial data. That data waits in m_held until the opening is decided.
void NetworkReader::readDuringNegotiation()
{
    if (!m_socket || !m_socket->bytesAvailable()) {
        checkNegotiation();
        return;
    }
    noteNewReads();
    const QByteArray raw = m_socket->read(m_socket->bytesAvailable());
    m_pendingReads.clear();
    m_pendingBytes = 0;
    take(raw, m_clock());
    checkNegotiation();
}

// Decides the opening from the flags that handle() has set, and runs after each read of the
// negotiation. It does nothing while answers are still due, which leaves the end to the next read
// or to the timer.
void NetworkReader::checkNegotiation()
{
    if (!m_openDone)
        return;
    if (m_comPortRefused) {
        fail(FixedText::Port::serverNoComPort.toString());
        return;
    }
    // The settings go out once, after the server has accepted the option. m_expected then lists
    // each value sent, and handle() strikes them off as they are confirmed.
    if (m_comPortAnswered && !m_settingsSent) {
        m_settingsSent = true;
        m_telnet->requestSettings(m_settings.baud, m_settings.line);
        flushOutgoing();
        const LineSettings &line = m_settings.line;
        m_expected = { { Kind::BaudRate, quint32(m_settings.baud) }, { Kind::DataSize, quint32(line.dataBits) },
            { Kind::Parity, TelnetComPort::parityCode(line.parity) },
            { Kind::StopSize, TelnetComPort::stopSizeCode(line.stopBits) } };
        for (const quint8 value : TelnetComPort::controlValues(line))
            m_expected.push_back({ Kind::Control, value });
    }
    if (m_mismatch) {
        finishOpening(refusal(*m_mismatch, m_settings));
        return;
    }
    if (m_settingsSent && m_expected.empty()) {
        PortReader::OpenResult result;
        // Line states reported during the negotiation are not queued; the caller gets the latest
        // levels as its starting point.
        result.levels = m_levels;
        finishOpening(result);
        return;
    }
    // Tested last, so that a refusal or a differing value that came in the same read as a Telnet
    // fault is the reason told.
    if (m_lost || m_telnet->fault())
        fail(m_telnet->fault().value_or(FixedText::Port::serverClosed.toString().arg(m_address->hostAndPort())));
}

void NetworkReader::fail(const QString &systemText)
{
    PortReader::OpenResult result;
    result.failure = PortReader::Failure::System;
    result.systemText = systemText;
    finishOpening(result);
}

void NetworkReader::finishOpening(const PortReader::OpenResult &result)
{
    if (m_openTimer)
        m_openTimer->stop();
    m_opening = false;
    // Emptied before the call, so the callback runs once per opening and a later socket signal no
    // longer counts as part of it.
    const OpenDone done = std::exchange(m_openDone, {});
    if (result.failure != PortReader::Failure::None) {
        m_held.clear();
        // Dropped before the callback runs, so a failed opening leaves no connection behind when
        // the caller hears of it.
        dropConnection();
        m_lost = true;
        done(result);
        return;
    }
    // The caller learns of the opening before any data reaches the queue. The held events follow
    // in their order, and only then newer bytes from the socket. m_opening is already false, or
    // post() would hold them again.
    done(result);
    for (PortEvent &event : std::exchange(m_held, {}))
        post(std::move(event));
    readAvailable();
}

void NetworkReader::post(PortEvent event)
{
    if (m_opening) {
        m_held.push_back(std::move(event));
        return;
    }
    const bool wake = event.kind == PortEvent::Kind::Bytes ? m_queue->appendBytes(std::move(event.bytes), event.marks)
                                                           : m_queue->append(std::move(event));
    if (wake)
        m_notify();
}

// Without m_mismatch the setting went unanswered until the timeout, and the text says so. With it
// the server answered another value, and the text is left empty unless a case below fills it in.
PortReader::OpenResult NetworkReader::refusal(const Expected &setting, const PortReader::Settings &settings) const
{
    PortReader::OpenResult result;
    result.failure = PortReader::Failure::LineRefused;
    result.systemText = m_mismatch ? QString() : FixedText::Port::notConfirmed.toString().arg(seconds(ConfirmTimeout));
    switch (setting.kind) {
    case Kind::BaudRate:
        result.failure = PortReader::Failure::BaudRefused;
        if (result.systemText.isEmpty())
            result.systemText = FixedText::Port::baudRateSetting.toString().arg(setting.value);
        break;
    case Kind::DataSize:
        result.refused = LineSettings::Part::DataBits;
        break;
    case Kind::Parity:
        result.refused = LineSettings::Part::Parity;
        break;
    case Kind::StopSize:
        result.refused = LineSettings::Part::StopBits;
        break;
    case Kind::Control:
        // The first control value is the flow control setting. The others concern the output
        // lines, for which LineSettings::Part is not used, so they are told in words.
        if (setting.value == TelnetComPort::controlValues(settings.line).front()) {
            result.refused = LineSettings::Part::FlowControl;
        } else {
            result.failure = PortReader::Failure::System;
            result.systemText = FixedText::Port::outputLinesSetting.toString() + QStringLiteral(": ")
                + (result.systemText.isEmpty() ? FixedText::Port::noSuchSetting.toString() : result.systemText);
        }
        break;
    default:
        break;
    }
    return result;
}

QString NetworkReader::socketFailure() const
{
    const QString where = m_address->hostAndPort();
    switch (m_socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return FixedText::Port::connectionRefused.toString().arg(where);
    case QAbstractSocket::HostNotFoundError:
        return FixedText::Port::hostNotFound.toString().arg(where);
    case QAbstractSocket::RemoteHostClosedError:
        return FixedText::Port::serverClosed.toString().arg(where);
    case QAbstractSocket::SocketTimeoutError:
        return FixedText::Port::connectTimedOut.toString().arg(where, seconds(ConnectTimeout));
    default:
        return FixedText::Port::networkError.toString().arg(where, m_socket->errorString());
    }
}

// Ends an opening without calling its callback. The queue keeps what it already holds.
void NetworkReader::close()
{
    m_openDone = {};
    m_opening = false;
    m_held.clear();
    if (m_openTimer)
        m_openTimer->stop();
    if (m_socket) {
        // abort() can emit disconnected at once, which would run serverGone() and report a loss
        // for a wanted close.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.reset();
    }
    m_telnet.reset();
    m_pendingReads.clear();
    m_pendingBytes = 0;
}

void NetworkReader::resume()
{
    readAvailable();
}

void NetworkReader::noteNewReads()
{
    // QTcpSocket reads the socket in its notification, just before it tells readyRead.
    const qint64 held = m_socket->bytesAvailable();
    // Only the growth is a new read: with 100 bytes pending and 160 in the socket, 60 bytes get
    // the present time.
    if (held > m_pendingBytes)
        m_pendingReads.push_back({ held - m_pendingBytes, m_clock() });
    m_pendingBytes = held;
}

void NetworkReader::readAvailable()
{
    if (m_opening) {
        readDuringNegotiation();
        return;
    }
    if (m_openDone)
        return; // not connected yet
    while (m_socket && !m_lost) {
        noteNewReads();
        if (m_pendingReads.empty()) {
            // An empty read restarts QTcpSocket's reading once its bounded buffer was full.
            char byte = 0;
            if (m_socket->read(&byte, 1) == 1) {
                m_pendingReads.push_back({ 1, m_clock() });
                m_pendingBytes = 1;
                take(QByteArray(1, byte), m_pendingReads.front().time);
                m_pendingReads.clear();
                m_pendingBytes = 0;
            }
            return;
        }
        const qsizetype room = m_queue->room();
        if (room <= 0)
            return; // paused: resume() comes when the UI side has consumed
        // One read at a time, so that each keeps its stamp through the decoding.
        PendingRead &read = m_pendingReads.front();
        // A read larger than the room is split: of 500 bytes with room for 200, the other 300 stay
        // at the front and keep their time.
        const qint64 count = std::min<qint64>(read.count, room);
        const QByteArray raw = m_socket->read(count);
        // Copied, because pop_front() below ends the life of the entry that read refers to.
        const ComPort::ReadTime time = read.time;
        read.count -= raw.size();
        m_pendingBytes -= raw.size();
        if (read.count <= 0)
            m_pendingReads.pop_front();
        // Stopping on an empty result keeps the loop from spinning on a socket that gives nothing.
        if (raw.isEmpty() || !take(raw, time))
            return;
    }
}

// Returns false after a Telnet fault, when the caller must stop reading: outside the negotiation
// the connection is gone by then. Events found in a read are posted after its data and share its
// time.
bool NetworkReader::take(const QByteArray &raw, ComPort::ReadTime time)
{
    const ComPort::ReadMark mark { 0, time };
    if (!m_telnet) {
        post(PortEvent::read(raw, { &mark, 1 }));
        return true;
    }
    QByteArray data;
    std::vector<TelnetComPort::Event> events;
    m_telnet->receive(raw, data, events);
    if (!data.isEmpty())
        post(PortEvent::read(std::move(data), { &mark, 1 }));
    for (const TelnetComPort::Event &event : events)
        handle(event, time);
    flushOutgoing();
    if (m_telnet->fault()) {
        if (m_opening)
            return false; // checkNegotiation() tells it as the reason the opening failed
        const QString fault = *m_telnet->fault(); // a copy: losing the server ends the Telnet state
        lose(fault, time);
        return false;
    }
    return true;
}

void NetworkReader::handle(const TelnetComPort::Event &event, ComPort::ReadTime time)
{
    switch (event.kind) {
    case Kind::ComPortAccepted:
        m_comPortAnswered = true;
        return;
    case Kind::ComPortRefused:
        m_comPortRefused = true;
        return;
    case Kind::LineState: {
        using Loss = ComPort::DataLoss::Kind;
        // One report can carry several errors: 0x06 posts one overrun and one parity loss.
        const auto postLoss = [&](quint32 bit, Loss loss) {
            if ((event.value & bit) != 0)
                post(PortEvent::lossSeen({ loss, 1 }, time));
        };
        postLoss(0x02, Loss::Overrun);
        postLoss(0x04, Loss::Parity);
        postLoss(0x08, Loss::Framing);
        postLoss(0x10, Loss::Break);
        return;
    }
    case Kind::ModemState: {
        const auto levels = quint8(event.value & 0xf0);
        // Adds changes that show only in the levels: after 0x10, a report of 0x30 has no change
        // bits, but (0x30 ^ 0x10) >> 4 gives 0x02, and 0x32 is queued. A report without any change
        // is not queued.
        const auto changed = quint8((event.value & 0x0f) | ((levels ^ m_levels) >> 4));
        m_levels = levels;
        if (changed != 0 && !m_opening && m_queue->append(PortEvent::linesSampled(levels | changed, time)))
            m_notify();
        return;
    }
    default:
        break;
    }
    // An answer to a setting: the one waited for of its kind. SET-CONTROL carries several
    // settings (flow control, DTR, RTS), each answered with its own value; another value there
    // confirms none of them.
    const auto it = std::find_if(m_expected.begin(), m_expected.end(),
        [&](const Expected &e) { return e.kind == event.kind && (e.kind != Kind::Control || e.value == event.value); });
    if (it == m_expected.end())
        return; // a later report of the same setting
    // Not reached with a Control entry, as the search matches those by value. A control setting
    // answered differently stays in m_expected until the timer ends the opening.
    if (it->value != event.value) {
        m_mismatch = *it;
        return;
    }
    m_expected.erase(it);
}

void NetworkReader::flushOutgoing()
{
    if (!m_telnet || !m_socket)
        return;
    const QByteArray outgoing = m_telnet->takeOutgoing();
    if (!outgoing.isEmpty())
        m_socket->write(outgoing);
}

void NetworkReader::serverGone()
{
    // An end during the opening goes to the callback, not to the queue as a lost device.
    if (m_openDone) {
        openingSocketError();
        return;
    }
    // Both disconnected and errorOccurred lead here, often for the same end; m_lost lets the first
    // one count.
    if (!m_socket || m_lost)
        return;
    // Time and reason are taken before the remaining bytes are drained, so that they describe the
    // moment the end was seen.
    const ComPort::ReadTime seen = m_clock();
    const QString reason = m_socket->error() == QAbstractSocket::RemoteHostClosedError
            || m_socket->state() != QAbstractSocket::ConnectedState
        ? FixedText::Port::serverClosed.toString().arg(m_address->hostAndPort())
        : socketFailure();
    // What came before the end is good: it goes to the queue even past a full store, which it
    // overfills at most by the socket's buffer, once.
    noteNewReads();
    while (!m_pendingReads.empty()) {
        const PendingRead read = m_pendingReads.front();
        m_pendingReads.pop_front();
        // A Telnet fault in the last bytes has already reported the loss with its own reason.
        if (!take(m_socket->read(read.count), read.time))
            return;
    }
    lose(reason, seen);
}

void NetworkReader::dropConnection()
{
    if (m_socket) {
        // Comes before abort(), whose disconnected signal would otherwise call back into
        // serverGone().
        m_socket->disconnect(this);
        // Maybe inside the socket's own notification: deleted once that returns.
        QTcpSocket *socket = m_socket.release();
        socket->abort();
        socket->deleteLater();
    }
    m_telnet.reset();
}

void NetworkReader::lose(const QString &reason, ComPort::ReadTime time)
{
    if (m_lost)
        return;
    // Set before the connection is dropped, so readAvailable() ends its loop. The loss is queued
    // behind the data already posted, and reported once per opening.
    m_lost = true;
    dropConnection();
    if (m_queue->append(PortEvent::deviceLost(reason, time)))
        m_notify();
}
