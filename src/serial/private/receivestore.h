#pragma once

#include "comport.h"

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <span>
#include <vector>

// The received bytes the UI side has taken from the reader and not read yet, when each of
// them was read, and how far the slots have been told of them. It changes only between slots.
class ReceiveStore
{
public:
    // What a read may reach: inside a slot only the bytes it was told of, never those of
    // a later batch; outside one everything stored.
    enum class Reach { Told, All };

    // `marks` tell when the bytes were read, with offsets into `bytes`.
    void append(const QByteArray &bytes, std::span<const ComPort::ReadMark> marks);
    void clear();

    qsizetype unreadCount() const { return m_bytes.size() - m_readPos; }
    // Unread bytes no slot has been told of yet.
    qsizetype untoldCount() const { return m_bytes.size() - std::max(m_toldEnd, m_readPos); }

    // Tells of the oldest unread bytes, at most `limit`: their count, or 0 when nothing
    // came since the last telling (bytes left unread are told again only with new ones).
    qsizetype announce(qsizetype limit);
    // When the bytes of the last telling were read, offsets counted from the first of them.
    std::span<const ComPort::ReadMark> toldReadTimes() const { return m_toldMarks; }
    // The next n unread bytes within `reach`, fewer when fewer are there.
    QByteArrayView read(qsizetype n, Reach reach);

    // Gives the memory back once everything is read.
    void releaseIfAllRead();

private:
    // Bytes from m_readPos on are unread.
    QByteArray m_bytes;
    qsizetype m_readPos = 0;
    qsizetype m_toldEnd = 0; // the slots have been told of the bytes before this position
    // Offsets into m_bytes, ascending; the first covers m_readPos whenever bytes are unread.
    std::vector<ComPort::ReadMark> m_marks;
    std::vector<ComPort::ReadMark> m_toldMarks;
};
