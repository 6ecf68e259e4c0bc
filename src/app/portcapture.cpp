/*
 * Connects a port's signals to a capture session, so that what the port reports becomes rows of
 * the log. Batches of bytes pass through appendPortBytes(), which gives the session the read times
 * and a callback to fetch the bytes with. Losses, modem-line changes and a lost device become
 * markers stamped with the port's event time. The session also receives two callbacks with which
 * it can question the port, and a reconnector's reopened() adds the marker that follows a loss.
 */
#include "portcapture.h"

#include "capturesession.h"
#include "comport.h"
#include "modemchangeflags.h"
#include "portreconnector.h"

#include <QPointer>
#include <QVarLengthArray>

#include <cstddef>
#include <span>
#include <utility>

namespace {

LossKind lossKindOf(ComPort::DataLoss::Kind kind)
{
    using Kind = ComPort::DataLoss::Kind;
    switch (kind) {
    case Kind::Overrun:
        return LossKind::Overrun;
    case Kind::BufferOverrun:
        return LossKind::DriverBufferFull;
    case Kind::StoreFull:
        return LossKind::ReceiveBufferFull;
    case Kind::Framing:
        return LossKind::FramingError;
    case Kind::Parity:
        return LossKind::ParityError;
    case Kind::Break:
        return LossKind::Break;
    }
    // Reached only by a value that none of the cases names; without a default label the compiler
    // can warn about a kind left out.
    return LossKind::Overrun;
}

// One notice's change flags, taken from the port at once, for the session that reads them
// one by one; re-arming arms the port's watch again.
class PortLineChanges final : public ModemChangeFlags
{
public:
    explicit PortLineChanges(ComPort &port)
        : m_port(port)
        , m_changes(port.takeModemLineChanges())
    { }
    // Each flag is handed out once: the exchange returns it and clears the copy, so a second call
    // gives false.
    bool takeCtsChanged() override { return std::exchange(m_changes.cts, false); }
    bool takeDsrChanged() override { return std::exchange(m_changes.dsr, false); }
    bool takeDcdChanged() override { return std::exchange(m_changes.dcd, false); }
    bool takeRiChanged() override { return std::exchange(m_changes.ri, false); }
    // Asked of the port at the moment of the call, unlike the change flags, which were copied at
    // construction.
    bool carrierOn() override { return m_port.carrierDetected(); }
    void rearm() override { m_port.watchModemLines(MarkedModemLines); }

private:
    ComPort &m_port;
    ComPort::ModemLineChanges m_changes;
};

} // namespace

void appendPortBytes(ComPort &port, CaptureSession &session, qsizetype count)
{
    const std::span<const ComPort::ReadMark> readTimes = port.readTimes();
    // Up to 64 marks fit on the stack; more of them move to the heap.
    QVarLengthArray<ArrivalMark, 64> marks;
    marks.reserve(qsizetype(readTimes.size()));
    for (const ComPort::ReadMark &read : readTimes)
        marks.append({ read.offset, read.time });
    session.appendReceived(
        count, [&port](qsizetype n) { return port.read(n); }, ArrivalMarks(marks.data(), std::size_t(marks.size())));
}

void capturePort(ComPort &port, CaptureSession &session)
{
    QObject::connect(&port, &ComPort::bytesAvailable, &session,
        [&port, &session](qsizetype count) { appendPortBytes(port, session, count); });
    QObject::connect(&port, &ComPort::dataLost, &session, [&port, &session](const ComPort::DataLoss &loss) {
        session.appendLossMarker(lossKindOf(loss.kind), loss.count, port.eventTime());
    });
    QObject::connect(&port, &ComPort::modemLinesChanged, &session, [&port, &session] {
        PortLineChanges flags(port);
        session.recordModemLineChanges(flags, port.eventTime());
    });
    QObject::connect(&port, &ComPort::deviceLost, &session, [&port, &session](const QString &) {
        session.appendConnectionMarker(ConnectionMarker::Lost, port.eventTime());
    });
    // A port gone before the session leaves nothing on its way.
    session.setReadsPending([port = QPointer<ComPort>(&port)] { return port && port->hasUntoldBytes(); });
    // The session keeps this callback and may outlive the port; the QPointer is null by then, and
    // the answer is false.
    session.setStreaming([port = QPointer<ComPort>(&port)] { return port && port->isStreaming(); });
}

void captureReconnects(PortReconnector &reconnector, CaptureSession &session)
{
    QObject::connect(&reconnector, &PortReconnector::reopened, &session,
        [&session] { session.appendConnectionMarker(ConnectionMarker::Reopened); });
}
