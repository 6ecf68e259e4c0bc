#include "comport.h"

#include "linestatesource.h"
#include "portnames.h"
#include "portqueue.h"
#include "portreader.h"

#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

constexpr quint8 DeltaCts = 0x01;
constexpr quint8 DeltaDsr = 0x02;
constexpr quint8 TrailingRi = 0x04;
constexpr quint8 DeltaDcd = 0x08;
constexpr quint8 DcdOn = 0x80;

quint8 levelBits(const LineSnapshot &s)
{
    return quint8((s.cts ? 0x10 : 0) | (s.dsr ? 0x20 : 0) | (s.ri ? 0x40 : 0) | (s.dcd ? 0x80 : 0));
}

QString named(quint16 number)
{
    return PortNames::portAndDevice(number);
}

PortError openError(
    PortReader::Failure failure, quint16 number, const QString &path, qint32 baud, const QString &systemText)
{
    using Cause = PortError::Cause;
    const QString port = named(number);
    switch (failure) {
    case PortReader::Failure::NotFound:
        return { Cause::DoesNotExist, QStringLiteral("Serial port %1 does not exist").arg(port) };
    case PortReader::Failure::InUse:
        return { Cause::InUse, QStringLiteral("Serial port %1 is in use by another program").arg(port) };
    case PortReader::Failure::PermissionDenied:
        return { Cause::PermissionDenied,
            QStringLiteral("Serial port %1 cannot be opened: permission denied; %2")
                .arg(port, PortNames::permissionHint(path)) };
    case PortReader::Failure::BaudRefused:
        return { Cause::System,
            QStringLiteral("Serial port %1 does not accept the baud rate %2: %3")
                .arg(port, QString::number(baud), systemText) };
    case PortReader::Failure::None:
    case PortReader::Failure::System:
        break;
    }
    return { Cause::System, QStringLiteral("Serial port %1 cannot be opened: %2").arg(port, systemText) };
}

} // namespace

struct ComPort::Delivery
{
    std::deque<PortEvent> events;
};

ComPort::ComPort(QObject *parent)
    : QObject(parent)
    , m_delivery(std::make_unique<Delivery>())
    , m_deliveryTimer(new QTimer(this))
{
    // Deliveries run as a zero timer, not as posted events. Qt's GLib event loop holds its
    // timers back while posted events keep coming, so a stream delivered by posted events
    // would hold back every timer of the window (its repaints of new rows, the Binary
    // pause) for as long as the stream lasts.
    m_deliveryTimer->setSingleShot(true);
    m_deliveryTimer->setInterval(0);
    connect(m_deliveryTimer, &QTimer::timeout, this, [this] { deliver(); });
}

ComPort::~ComPort()
{
    closeNow();
}

void ComPort::setComNumber(quint16 number)
{
    m_comNumber = number;
}

void ComPort::setBaud(qint32 baud)
{
    m_baud = baud;
}

void ComPort::setStoreLimit(qsizetype bytes)
{
    m_storeLimit = std::max<qsizetype>(bytes, 1);
}

bool ComPort::isOpen() const
{
    return m_open && !m_closePending;
}

void ComPort::setOpen(bool open)
{
    if (open) {
        if (m_closePending) {
            m_openPending = true;
            return;
        }
        if (!m_open)
            openNow();
        return;
    }
    if (!m_open)
        return;
    if (m_inHandler) {
        // The handler may still read what it was told of; the close follows its return.
        m_closePending = true;
        m_openPending = false;
        return;
    }
    closeNow();
}

void ComPort::openNow()
{
    using Cause = PortError::Cause;
    quint16 number = m_comNumber;
    if (number == 0) {
        QList<PortChoice> choices;
        const QList<PortNames::SystemPort> ports = PortNames::systemPorts();
        for (const PortNames::SystemPort &port : ports)
            choices.append({ port.number, PortNames::displayName(port.number), port.description });
        const ChooserResult choice = m_portChooser ? m_portChooser(choices) : ChooserResult {};
        if (choice.outcome == ChooserResult::Outcome::NothingToChoose)
            throw PortError(Cause::NothingToChoose,
                QStringLiteral("No serial port chosen: the port number is 0 and the system lists no "
                               "serial port to choose from"));
        if (choice.outcome != ChooserResult::Outcome::Chosen || choice.number == 0)
            throw PortError(Cause::NoPortChosen,
                QStringLiteral("No serial port chosen: the port number is 0 and the choice was cancelled"));
        m_comNumber = number = choice.number;
    }

    const std::optional<QString> path = PortNames::devicePath(number);
    if (!path)
        throw PortError(Cause::DoesNotExist,
            QStringLiteral("Serial port %1 does not exist: no device has the port "
                           "number %2")
                .arg(named(number), QString::number(number)));

    m_queue = std::make_shared<PortQueue>(m_storeLimit);
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("ComPort reader"));
    m_reader = std::make_unique<PortReader>(m_queue, [this] { postDelivery(); });
    m_reader->moveToThread(m_thread.get());
    m_thread->start();

    PortReader::OpenResult result;
    const PortReader::Settings settings { *path, m_baud, m_lineStateSourceFactory };
    PortReader *reader = m_reader.get();
    QMetaObject::invokeMethod(
        reader, [&result, reader, &settings] { result = reader->openDevice(settings); }, Qt::BlockingQueuedConnection);
    if (result.failure != PortReader::Failure::None) {
        stopReader();
        throw openError(result.failure, number, *path, m_baud, result.systemText);
    }

    m_open = true;
    ++m_session;
    m_openNumber = number;
    // Lines already on at opening are the baseline: only later changes set flags.
    m_levels = result.baseline ? levelBits(*result.baseline) : 0;
    m_flags = 0;
    // Triggers carried over from the last opening compare against the lines as they are now.
    m_checkTriggers = std::any_of(m_triggers.cbegin(), m_triggers.cend(), [](const Trigger &t) { return t.armed; });
    if (m_checkTriggers)
        scheduleDelivery();
}

void ComPort::closeNow()
{
    if (!m_open)
        return;
    m_open = false;
    m_closePending = false;
    ++m_session;
    stopReader();
    // Unread bytes are never delivered after a close. Triggers stay for the next opening.
    m_delivery->events.clear();
    m_store.clear();
    m_readPos = 0;
    m_toldEnd = 0;
    m_checkTriggers = false;
    m_levels = 0;
    m_flags = 0;
}

void ComPort::stopReader()
{
    if (m_reader && m_thread && m_thread->isRunning()) {
        PortReader *reader = m_reader.get();
        QMetaObject::invokeMethod(
            reader, [reader] { reader->closeDevice(); }, Qt::BlockingQueuedConnection);
    }
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
    m_reader.reset();
    m_thread.reset();
    m_queue.reset();
}

void ComPort::postDelivery()
{
    QMetaObject::invokeMethod(
        this, [this] { scheduleDelivery(); }, Qt::QueuedConnection);
}

void ComPort::scheduleDelivery()
{
    if (!m_deliveryTimer->isActive())
        m_deliveryTimer->start();
}

void ComPort::deliver()
{
    // A handler that spins a local event loop gets no nested delivery: the bytes it may
    // read stay fixed until it returns, and this loop then takes what came meanwhile.
    if (m_inHandler || !m_open || m_closePending)
        return;
    const quint64 session = m_session;
    if (m_checkTriggers) {
        m_checkTriggers = false;
        fireTriggers();
    }
    // The reader asks for a delivery only once until its queue is taken: a delivery that
    // leaves the queue untaken must see that another one follows.
    bool queueLeft = false;
    // A waiting batch goes out before the queue is taken (a reader that keeps filling it
    // would otherwise keep this loop taking bytes) and before more bytes are copied behind
    // it (the store stays about a batch long, so copying into it and dropping what was
    // read stay cheap however far ahead the reader is).
    const auto batchWaiting = [this] { return m_store.size() - std::max(m_toldEnd, m_readPos) >= AnnounceLimit; };
    while (session == m_session && m_open) {
        if (m_delivery->events.empty()) {
            if (batchWaiting()) {
                queueLeft = true;
                break;
            }
            std::deque<PortEvent> taken = m_queue->takeAll();
            if (taken.empty())
                break;
            std::move(taken.begin(), taken.end(), std::back_inserter(m_delivery->events));
            reportHeld();
        }
        if (m_delivery->events.front().kind == PortEvent::Kind::Bytes && !batchWaiting()) {
            appendToStore(m_delivery->events.front().bytes);
            m_delivery->events.pop_front();
            continue;
        }
        // Bytes seen before a line change or a loss are announced before it; when they are
        // more than one batch, the event waits at the front for the next delivery.
        if (announce() && session == m_session && m_open) {
            scheduleDelivery();
            return;
        }
        if (session != m_session || !m_open)
            break;
        if (m_delivery->events.front().kind == PortEvent::Kind::Bytes)
            continue;
        PortEvent event = std::move(m_delivery->events.front());
        m_delivery->events.pop_front();
        switch (event.kind) {
        case PortEvent::Kind::Lines: {
            const quint8 changed = event.lines & 0x0F;
            m_levels = event.lines & 0xF0;
            m_flags |= changed;
            // A pulse that was over by the next sample still counts as the line having stood
            // at another level: the driver's counters saw it, a look at that moment would have.
            const quint8 moved = quint8(((changed & DeltaCts) ? 0x10 : 0) | ((changed & DeltaDsr) ? 0x20 : 0)
                | ((changed & TrailingRi) ? 0x40 : 0) | ((changed & DeltaDcd) ? 0x80 : 0));
            fireTriggers(moved);
            break;
        }
        case PortEvent::Kind::Loss:
            if (m_onDataLoss)
                runHandler([this, &event] { m_onDataLoss(*this, event.loss); });
            break;
        case PortEvent::Kind::Lost:
            loseDevice(event.reason);
            break;
        case PortEvent::Kind::Bytes:
            break;
        }
    }
    if (session == m_session && m_open) {
        const bool more = announce() || queueLeft;
        if (more && session == m_session && m_open)
            scheduleDelivery();
    }
    // Bytes read to the end are not kept until the next ones come: after a burst the store
    // would otherwise hold its last batches (up to its bound) while the port is idle.
    if (session == m_session && m_open && m_readPos == m_store.size() && m_store.capacity() > 0) {
        m_store = QByteArray();
        m_readPos = 0;
        m_toldEnd = 0;
    }
}

void ComPort::appendToStore(const QByteArray &bytes)
{
    if (m_readPos == m_store.size()) {
        m_store = bytes;
        m_readPos = 0;
        m_toldEnd = 0;
    } else {
        // Read bytes are dropped only once they are at least half the store, so a store that
        // is announced a batch at a time is not moved for every batch.
        if (m_readPos > 0 && m_readPos >= m_store.size() - m_readPos) {
            m_store.remove(0, m_readPos);
            m_toldEnd = std::max<qsizetype>(m_toldEnd - m_readPos, 0);
            m_readPos = 0;
        }
        m_store.append(bytes);
    }
}

bool ComPort::announce()
{
    const qsizetype unread = m_store.size() - m_readPos;
    if (m_toldEnd >= m_store.size() || unread <= 0)
        return false;
    const qsizetype count = std::min(unread, AnnounceLimit);
    m_toldEnd = m_readPos + count;
    const bool more = m_toldEnd < m_store.size();
    if (m_onTriggerAvail)
        runHandler([this, count] { m_onTriggerAvail(*this, count); });
    return more;
}

void ComPort::fireTriggers(quint8 moved)
{
    const quint64 session = m_session;
    // By index: a handler may add triggers.
    for (std::size_t i = 0; i < m_triggers.size(); ++i) {
        Trigger &trigger = m_triggers[i];
        if (!trigger.armed || ((modemStatus() & trigger.mask) == trigger.recorded && !(moved & trigger.mask)))
            continue;
        trigger.armed = false;
        if (m_onTriggerModemStatus)
            runHandler([this] { m_onTriggerModemStatus(*this); });
        if (session != m_session || !m_open)
            return;
    }
}

void ComPort::loseDevice(const QString &reason)
{
    const QString text
        = QStringLiteral("Serial port %1 was lost: %2; the port is closed").arg(named(m_openNumber), reason);
    closeNow();
    report(text);
}

template <typename Call> void ComPort::runHandler(Call &&call)
{
    m_inHandler = true;
    std::optional<QString> error;
    try {
        call();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QString();
    }
    m_inHandler = false;
    if (m_closePending)
        completeDeferredClose();
    else if (m_open)
        reportHeld();
    if (error)
        report(*error);
}

void ComPort::completeDeferredClose()
{
    closeNow();
    if (!m_openPending)
        return;
    m_openPending = false;
    try {
        openNow();
    } catch (const PortError &e) {
        report(e.message());
    }
}

void ComPort::reportHeld()
{
    if (!m_queue)
        return;
    qsizetype held = m_store.size() - m_readPos;
    for (const PortEvent &event : m_delivery->events)
        held += event.bytes.size();
    if (m_queue->setHeld(held)) {
        PortReader *reader = m_reader.get();
        QMetaObject::invokeMethod(
            reader, [reader] { reader->resume(); }, Qt::QueuedConnection);
    }
}

void ComPort::report(const QString &text) const
{
    if (m_errorReport)
        m_errorReport(text);
}

quint8 ComPort::GetChar()
{
    if (m_readPos >= readableEnd())
        throw PortError(PortError::Cause::System,
            QStringLiteral("Serial port %1 has no received byte waiting").arg(named(m_comNumber)));
    const auto byte = quint8(m_store.at(m_readPos++));
    if (!m_inHandler)
        reportHeld();
    return byte;
}

QByteArrayView ComPort::GetBlock(qsizetype n)
{
    const qsizetype count = std::clamp<qsizetype>(n, 0, readableEnd() - m_readPos);
    const QByteArrayView block(m_store.constData() + m_readPos, count);
    m_readPos += count;
    if (!m_inHandler)
        reportHeld();
    return block;
}

qsizetype ComPort::readableEnd() const
{
    // A handler reads what it was told of, never the bytes of a later batch.
    return m_inHandler ? std::max(m_toldEnd, m_readPos) : m_store.size();
}

void ComPort::throwNotOpen() const
{
    throw PortError(PortError::Cause::NotOpen,
        QStringLiteral("Serial port %1 is not open; status triggers need an open port").arg(named(m_comNumber)));
}

quint16 ComPort::AddStatusTrigger(int kind)
{
    if (!m_open)
        throwNotOpen();
    if (kind != ModemStatusTriggerKind)
        throw PortError(PortError::Cause::System,
            QStringLiteral("Serial port %1 has no status trigger of kind %2").arg(named(m_comNumber)).arg(kind));
    const quint16 handle = m_nextHandle++;
    m_triggers.push_back({ handle, 0, 0, false });
    return handle;
}

void ComPort::SetStatusTrigger(quint16 handle, quint8 mask, bool armed)
{
    if (!m_open)
        throwNotOpen();
    const auto it
        = std::find_if(m_triggers.begin(), m_triggers.end(), [handle](const Trigger &t) { return t.handle == handle; });
    if (it == m_triggers.end())
        throw PortError(PortError::Cause::System,
            QStringLiteral("Serial port %1 has no status trigger %2").arg(named(m_comNumber)).arg(handle));
    it->mask = mask;
    it->recorded = modemStatus() & mask;
    it->armed = armed;
}

bool ComPort::takeFlag(quint8 bit)
{
    const bool set = m_flags & bit;
    m_flags &= quint8(~bit);
    return set;
}

bool ComPort::GetDeltaCTS()
{
    return takeFlag(DeltaCts);
}

bool ComPort::GetDeltaDSR()
{
    return takeFlag(DeltaDsr);
}

bool ComPort::GetDeltaDCD()
{
    return takeFlag(DeltaDcd);
}

bool ComPort::GetDeltaRI()
{
    return takeFlag(TrailingRi);
}

bool ComPort::GetDCD() const
{
    return m_levels & DcdOn;
}

quint8 ComPort::modemStatus() const
{
    return quint8(m_levels | m_flags);
}

void ComPort::setOnTriggerAvail(TriggerAvailHandler handler)
{
    m_onTriggerAvail = std::move(handler);
}

void ComPort::setOnTriggerModemStatus(TriggerModemStatusHandler handler)
{
    m_onTriggerModemStatus = std::move(handler);
}

void ComPort::setOnDataLoss(DataLossHandler handler)
{
    m_onDataLoss = std::move(handler);
}

void ComPort::setErrorReport(ErrorReport report)
{
    m_errorReport = std::move(report);
}

void ComPort::setPortChooser(PortChooser chooser)
{
    m_portChooser = std::move(chooser);
}

void ComPort::setLineStateSourceFactory(LineStateSourceFactory factory)
{
    m_lineStateSourceFactory = std::move(factory);
}
