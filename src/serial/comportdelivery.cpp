// The delivery: on the UI thread, what the reader queued becomes signals, in the order the
// reader saw it.
#include "comport.h"
#include "fixedtexts.h"

#include "portnames.h"
#include "private/modemlines.h"
#include "private/portqueue.h"
#include "private/portsession.h"
#include "private/receivestore.h"

#include <QTimer>

#include <exception>
#include <optional>
#include <utility>

void ComPort::postDelivery()
{
    QMetaObject::invokeMethod(
        this, [this] { scheduleDelivery(GatherInterval); }, Qt::QueuedConnection);
}

void ComPort::scheduleDelivery(std::chrono::milliseconds after)
{
    if (!m_deliveryTimer->isActive() || m_deliveryTimer->remainingTimeAsDuration() > after)
        m_deliveryTimer->start(after);
}

void ComPort::deliver()
{
    // A slot that spins a local event loop gets no nested delivery: the bytes it may read
    // stay fixed until it returns, and the delivery after it takes what came meanwhile.
    if (m_state != DeliveryState::Idle)
        return;
    Flow flow = deliverEvents();
    // Every event is handled: the bytes behind the last one are told of.
    if (flow == Flow::Go)
        flow = announceBatch();
    if (flow == Flow::Stop)
        return;
    if (flow == Flow::Yield)
        scheduleDelivery();
    if (flow == Flow::Go) {
        switch (m_session->finishDelivery()) {
        case PortQueue::FollowUp::None:
            m_streaming = false;
            break;
        case PortQueue::FollowUp::Poll:
            m_streaming = true;
            scheduleDelivery(PollInterval);
            break;
        case PortQueue::FollowUp::Soon:
            scheduleDelivery(GatherInterval);
            break;
        }
    }
    m_store->releaseIfAllRead();
}

bool ComPort::batchWaiting() const
{
    return m_store->untoldCount() >= AnnounceLimit;
}

ComPort::Flow ComPort::deliverEvents()
{
    std::deque<PortEvent> &events = m_session->events();
    for (;;) {
        if (events.empty()) {
            // A waiting batch goes out before the queue is taken: a reader that keeps filling
            // it would otherwise keep this loop taking bytes. The next delivery takes it.
            if (batchWaiting()) {
                const Flow flow = announceBatch();
                return flow == Flow::Stop ? Flow::Stop : Flow::Yield;
            }
            if (!m_session->takeQueued())
                return Flow::Go;
            reportHeld();
        }
        // A batch is one block as the reader queued it: the store takes the block over
        // without a copy (copying every byte into a growing store was a fifth of the UI
        // thread's work on a fast stream). Bytes are copied only behind bytes a slot left
        // unread, and the store stays about a batch long however far ahead the reader is.
        if (events.front().kind == PortEvent::Kind::Bytes && m_store->untoldCount() == 0) {
            m_store->append(events.front().bytes, events.front().marks);
            events.pop_front();
            continue;
        }
        // Bytes seen before a line change or a loss are told of before it; when they are
        // more than one batch, the event waits at the front for the next delivery.
        if (const Flow flow = announceBatch(); flow != Flow::Go)
            return flow;
        if (events.front().kind == PortEvent::Kind::Bytes)
            continue;
        const PortEvent event = std::move(events.front());
        events.pop_front();
        if (handleEvent(event) == Flow::Stop)
            return Flow::Stop;
    }
}

ComPort::Flow ComPort::announceBatch()
{
    const qsizetype count = m_store->announce(AnnounceLimit);
    if (count == 0)
        return Flow::Go;
    if (emitToSlots([this, count] { Q_EMIT bytesAvailable(count); }) == Flow::Stop)
        return Flow::Stop;
    // One batch per delivery, even when it took every told byte: the queue may hold the next
    // ones already, and a reader that keeps up would otherwise keep this delivery going.
    return Flow::Yield;
}

ComPort::Flow ComPort::handleEvent(const PortEvent &event)
{
    m_eventTime = event.time;
    switch (event.kind) {
    case PortEvent::Kind::Lines:
        if (m_modemLines->apply(event.lines))
            return emitToSlots([this] { Q_EMIT modemLinesChanged(); });
        return Flow::Go;
    case PortEvent::Kind::Loss:
        return emitToSlots([this, &event] { Q_EMIT dataLost(event.loss); });
    case PortEvent::Kind::Lost:
        return loseDevice(event.reason);
    case PortEvent::Kind::Opened:
        return finishConnecting(event);
    case PortEvent::Kind::Bytes:
        break;
    }
    return Flow::Go;
}

ComPort::Flow ComPort::finishConnecting(const PortEvent &opened)
{
    m_connecting = false;
    const PortReader::OpenResult &result = opened.opening;
    if (result.failure != PortReader::Failure::None) {
        const QString text = connectFailureText(opened);
        closeNow();
        if (m_quietOpening)
            Q_EMIT tryOpenFailed(text);
        else
            Q_EMIT errorOccurred(text);
        return Flow::Stop;
    }
    // As a local opening: the lines now are the baseline, and a watch carried over compares them.
    m_modemLines->open(result.levels);
    if (emitToSlots([this] { Q_EMIT connected(); }) == Flow::Stop)
        return Flow::Stop;
    return handleEvent(PortEvent::linesSampled(result.levels, opened.time));
}

ComPort::Flow ComPort::loseDevice(const QString &reason)
{
    const QString text = FixedText::Port::lost.toString().arg(m_openName, reason);
    closeNow();
    if (m_lossPolicy == LossPolicy::Reconnect)
        Q_EMIT deviceLost(reason);
    else
        Q_EMIT errorOccurred(text);
    return Flow::Stop;
}

template <typename Emit> ComPort::Flow ComPort::emitToSlots(Emit &&emitSignal)
{
    m_state = DeliveryState::Delivering;
    std::optional<QString> slotError;
    try {
        emitSignal();
    } catch (const std::exception &e) {
        slotError = QString::fromUtf8(e.what());
    } catch (...) {
        slotError = QString();
    }
    const DeliveryState requested = std::exchange(m_state, DeliveryState::Idle);
    Flow flow = Flow::Go;
    if (requested == DeliveryState::ClosePending || requested == DeliveryState::ReopenPending)
        flow = completeDeferredClose(requested == DeliveryState::ReopenPending);
    else
        reportHeld();
    if (!slotError)
        return flow;
    // The error's slot may close or re-open the port, or run an event loop that delivers:
    // this delivery ends here, and a fresh one goes on with whatever is left.
    scheduleDelivery();
    Q_EMIT errorOccurred(*slotError);
    return Flow::Stop;
}

ComPort::Flow ComPort::completeDeferredClose(bool reopen)
{
    closeNow();
    // Its failure goes to errorOccurred() like any other; its deliveries are its own.
    if (reopen)
        openNow();
    return Flow::Stop;
}
