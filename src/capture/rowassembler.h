#pragma once

#include "arrivaltime.h"
#include "capturemode.h"
#include "datetimetext.h"
#include "rowmodel.h"

#include <QByteArrayView>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

class CaptureClock;
class QTimer;

// Turns received bytes into rows of the current log, by the capture mode:
//   Text: LF ends the row (an LF with no row open adds an empty row), CR is dropped,
//     0x20..0x7F are shown as themselves, every other byte as "[XX]".
//   Binary: every byte as "[XX]"; 0x04 ends the row after its "[04]"; a pause of 50 ms
//     between two reads ends it, also between two reads of one batch, and so does the idle
//     timer once 50 ms have passed since the last read.
//   Anything else: nothing is read.
// A new row is stamped with the time its first byte was read (the port's reader took it off
// the device), a marker row with the time its event was seen; the first row of an empty log
// also sets the log's start time. The open row is always the model's last row.
//
// The idle timer belongs to the session, which calls idleTimeout() on its tick; a Binary
// batch restarts it to fire 50 ms after its last read. Nothing here tells the view: the
// session publishes.
class RowAssembler
{
public:
    static constexpr std::chrono::milliseconds BinaryIdleInterval { 50 };
    // Gives the next n unread bytes (n > 0); may give fewer, never more.
    using ReadBlock = std::function<QByteArrayView(qsizetype n)>;

    // The log's start time starts as clock.now().
    RowAssembler(RowModel &model, const CaptureClock &clock, QTimer &idleTimer);
    RowAssembler(const RowAssembler &) = delete;
    RowAssembler &operator=(const RowAssembler &) = delete;

    QDateTime logStartTime() const { return m_logStartTime; }
    bool hasOpenRow() const;

    // count bytes are waiting: reads them through read under the mode's rules. `marks` say
    // when they were read; without any, they count as read now.
    void appendReceived(CaptureMode mode, qsizetype count, const ReadBlock &read, ArrivalMarks marks = {});
    // One byte under the Text rules, whatever the mode, stamped now if it opens a row.
    void appendTextByte(quint8 b);
    // The text under the Text rules as a row of its own, closed, stamped with the time its
    // event was seen (now when not given). With a row open, an empty row with the same stamp
    // is added and closed first, so the text never joins received data.
    void appendMarker(QByteArrayView text, std::optional<ArrivalTime> seen = {});
    // The idle timer's tick: closes the row and stops the timer, unless Binary reads are
    // less than 50 ms old or bytes were read that have not been handed in yet
    // (`readsPending`): the timer then waits on, and the bytes decide by their read times.
    void idleTimeout(bool readsPending);
    // The next byte opens a new row (after the model was emptied).
    void closeRow() { m_open = false; }

private:
    void openRow(RowModel::RowKind kind = RowModel::RowKind::Text);
    void beginRead(CaptureMode mode, ArrivalTime time);
    std::chrono::milliseconds idleWaitLeft() const;
    void appendTextRun(QByteArrayView bytes);
    void appendBinaryRun(QByteArrayView bytes);

    RowModel &m_model;
    const CaptureClock &m_clock;
    QTimer &m_idleTimer;
    QDateTime m_logStartTime;
    std::optional<DateTimeText::WallClock> m_stamp; // of the read or event being appended
    // The last read handed in while Binary reads follow one another.
    std::optional<ArrivalTime> m_lastBinaryRead;
    bool m_open = false;
};
