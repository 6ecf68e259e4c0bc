#pragma once

#include "portevent.h"

#include <QByteArray>
#include <QMutex>

#include <cstddef>
#include <deque>
#include <span>

// The hand-over between the reader thread and the UI thread, and the store bound over
// both sides: bytes queued here plus the bytes the UI side holds unread (m_held) never
// exceed the limit. The reader stops taking bytes when the bound is reached (paused);
// the UI side reports what it still holds after each delivery and learns when the
// reader has to be woken.
class PortQueue
{
public:
    static constexpr qsizetype JoinLimit = static_cast<qsizetype>(64) * 1024;

    explicit PortQueue(qsizetype limit)
        : m_limit(limit)
    { }
    Q_DISABLE_COPY_MOVE(PortQueue)

    // Reader side. How many bytes may still be taken; 0 marks the reader paused.
    qsizetype room();
    bool isPaused() const;
    // Both return true when the UI side has to be told (no delivery is pending yet).
    // `marks` tell when the bytes were read, with offsets into `bytes`.
    bool appendBytes(QByteArray bytes, std::span<const ComPort::ReadMark> marks);
    bool append(PortEvent event);

    // UI side. Takes everything queued; the bytes taken count as held from now on.
    std::deque<PortEvent> takeAll();
    bool hasBytes() const;
    // The UI side now holds `held` unread bytes; true when the reader has to resume.
    bool setHeld(qsizetype held);

private:
    bool markPending();

    mutable QMutex m_mutex;
    const qsizetype m_limit;
    std::deque<PortEvent> m_events;
    qsizetype m_queued = 0;
    qsizetype m_held = 0;
    bool m_paused = false;
    bool m_deliveryPending = false;
};
