#pragma once

#include "portevent.h"
#include "portqueue.h"
#include "portreader.h"

#include <deque>
#include <functional>
#include <memory>

class QThread;

// What lives from one opening of the port to its close: the reader on a thread of its own,
// the queue it fills, and the events the UI side has taken from that queue and not handled
// yet. Destroying it closes the device and ends the thread.
class PortSession
{
public:
    // Opens the device on a new reader thread; nothing when that fails (`result` says why).
    // `notify` is called on the reader thread when a delivery is wanted.
    static std::unique_ptr<PortSession> open(const PortReader::Settings &settings, qsizetype storeLimit,
        std::function<void()> notify, PortReader::OpenResult &result);
    // Starts opening a port on a serial server on a new reader thread and returns at once: the
    // outcome comes through the queue (PortEvent::Kind::Opened).
    static std::unique_ptr<PortSession> connect(
        const PortReader::Settings &settings, qsizetype storeLimit, std::function<void()> notify);
    ~PortSession();
    Q_DISABLE_COPY_MOVE(PortSession)

    // Taken and not handled yet, oldest first.
    std::deque<PortEvent> &events() { return m_events; }
    // Moves what the reader queued behind them; false when nothing was queued.
    bool takeQueued();
    // Ends a delivery: whether and when the UI side looks at the queue again untold.
    PortQueue::FollowUp finishDelivery();
    // Whether bytes wait among the taken events or in the reader's queue.
    bool hasBytes() const;
    // The UI side holds `storeUnread` unread bytes besides those of the taken events; wakes
    // the reader when that made room again.
    void reportHeld(qsizetype storeUnread);

private:
    PortSession(qsizetype storeLimit, std::function<void()> notify);

    std::shared_ptr<PortQueue> m_queue;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<PortReader> m_reader;
    std::deque<PortEvent> m_events;
    bool m_tookBytes = false; // since the last delivery ended
};
