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
//
// The reader tells the UI side only when it would otherwise not look: after a quiet spell.
// While bytes keep coming the UI side looks again on its own, a poll interval after each
// delivery that took something (stamps are taken at each read, so this costs no accuracy),
// and the reader tells it early only when a batch's worth of bytes is waiting or it has to
// pause. A stream of small reads then wakes the UI thread once a poll, not once a read.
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
    // Both return true when the UI side has to be told (it will not look by itself soon
    // enough). `marks` tell when the bytes were read, with offsets into `bytes`.
    bool appendBytes(QByteArray bytes, std::span<const ComPort::ReadMark> marks);
    bool append(PortEvent event);

    // UI side. Takes everything queued; the bytes taken count as held from now on.
    std::deque<PortEvent> takeAll();
    bool hasBytes() const;
    // The UI side now holds `held` unread bytes; true when the reader has to resume.
    bool setHeld(qsizetype held);

    // What the UI side does after a delivery.
    enum class FollowUp {
        None, // wait to be told
        Poll, // look again after the poll interval, untold
        Soon, // something came in meanwhile
    };
    // Ends a delivery that took bytes (`tookBytes`) or found nothing to take.
    FollowUp finishDelivery(bool tookBytes);

private:
    // Where the UI side stands, as the reader sees it.
    enum class UiSide {
        Untold, // will not look until told
        Told, // a delivery is on its way or running: it takes what is queued
        Polling, // will look after the poll interval: told only when bytes pile up
    };
    bool tellUiSide();

    mutable QMutex m_mutex;
    const qsizetype m_limit;
    std::deque<PortEvent> m_events;
    qsizetype m_queued = 0;
    qsizetype m_held = 0;
    bool m_paused = false;
    UiSide m_uiSide = UiSide::Untold;
};
