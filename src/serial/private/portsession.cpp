/*
 * Keeps a PortReader on a thread of its own and links it to the UI side. Events come one way: the
 * reader fills the shared queue, takeQueued() moves them into m_events, and finishDelivery() ends
 * the round. Room goes back the other way, through reportHeld(). Calls to the reader run on its
 * thread, blocking only where the caller needs them done.
 */
#include "portsession.h"

#include <QThread>

#include <algorithm>
#include <iterator>
#include <utility>

PortSession::PortSession(qsizetype storeLimit, std::function<void()> notify)
    : m_queue(std::make_shared<PortQueue>(storeLimit))
    , m_thread(std::make_unique<QThread>())
    , m_reader(std::make_unique<PortReader>(m_queue, std::move(notify)))
{
    m_thread->setObjectName(QStringLiteral("ComPort reader"));
    m_reader->moveToThread(m_thread.get());
    m_thread->start();
}

std::unique_ptr<PortSession> PortSession::open(const PortReader::Settings &settings, qsizetype storeLimit,
    std::function<void()> notify, PortReader::OpenResult &result)
{
    std::unique_ptr<PortSession> session(new PortSession(storeLimit, std::move(notify)));
    PortReader *reader = session->m_reader.get();
    // Blocks until the device is open or refused, so the references captured here outlive their
    // use.
    QMetaObject::invokeMethod(
        reader, [&result, reader, &settings] { result = reader->openDevice(settings); }, Qt::BlockingQueuedConnection);
    if (result.failure != PortReader::Failure::None)
        return nullptr;
    return session;
}

std::unique_ptr<PortSession> PortSession::connect(
    const PortReader::Settings &settings, qsizetype storeLimit, std::function<void()> notify)
{
    std::unique_ptr<PortSession> session(new PortSession(storeLimit, std::move(notify)));
    PortReader *reader = session->m_reader.get();
    // Returns before the reader runs, so the settings are captured by copy.
    QMetaObject::invokeMethod(
        reader, [reader, settings] { reader->connectNetwork(settings); }, Qt::QueuedConnection);
    return session;
}

PortSession::~PortSession()
{
    if (m_thread->isRunning()) {
        PortReader *reader = m_reader.get();
        // The device must be closed on the reader's thread while its event loop still runs, so
        // this comes before quit().
        QMetaObject::invokeMethod(
            reader, [reader] { reader->closeDevice(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
    }
    // Deleted from this thread, which a QObject allows only once its own thread has ended.
    m_reader.reset();
}

bool PortSession::takeQueued()
{
    std::deque<PortEvent> taken = m_queue->takeAll();
    if (taken.empty())
        return false;
    // Stays set over several takes until finishDelivery() resets it.
    m_tookBytes = m_tookBytes
        || std::any_of(taken.begin(), taken.end(), [](const PortEvent &event) { return !event.bytes.isEmpty(); });
    std::move(taken.begin(), taken.end(), std::back_inserter(m_events));
    return true;
}

PortQueue::FollowUp PortSession::finishDelivery()
{
    return m_queue->finishDelivery(std::exchange(m_tookBytes, false));
}

bool PortSession::hasBytes() const
{
    return std::any_of(m_events.begin(), m_events.end(), [](const PortEvent &event) { return !event.bytes.isEmpty(); })
        || m_queue->hasBytes();
}

void PortSession::reportHeld(qsizetype storeUnread)
{
    qsizetype held = storeUnread;
    // With 100 unread in the store and events of 50 and 0 bytes, 150 are held.
    for (const PortEvent &event : m_events)
        held += event.bytes.size();
    if (m_queue->setHeld(held)) {
        PortReader *reader = m_reader.get();
        QMetaObject::invokeMethod(
            reader, [reader] { reader->resume(); }, Qt::QueuedConnection);
    }
}
