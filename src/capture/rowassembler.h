#pragma once

#include "capturemode.h"
#include "datetimetext.h"

#include <QByteArrayView>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

class CaptureClock;
class QTimer;
class RowModel;

// Turns received bytes into rows of the current log, by the capture mode:
//   Text: LF ends the row (an LF with no row open adds an empty row), CR is dropped,
//     0x20..0x7F are shown as themselves, every other byte as "[XX]".
//   Binary: every byte as "[XX]"; 0x04 ends the row after its "[04]"; the idle timer ends it
//     after a pause of 50 ms.
//   Anything else: nothing is read.
// A new row is stamped with the clock when it is opened, the rows of one batch of received
// bytes with one reading taken as the batch comes in; the first row of an empty log also
// sets the log's start time. The open row is always the model's last row.
//
// The idle timer belongs to the session, which calls idleTimeout() on its tick; a Binary
// batch restarts it with the 50 ms pause. Nothing here tells the view: the session publishes.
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

    // count bytes are waiting: reads them through read under the mode's rules.
    void appendReceived(CaptureMode mode, qsizetype count, const ReadBlock &read);
    // One byte under the Text rules, whatever the mode.
    void appendTextByte(quint8 b);
    // The text under the Text rules as a row of its own, closed. With a row open, an empty
    // stamped row is added and closed first, so the text never joins received data.
    void appendMarker(QByteArrayView text);
    // The idle timer's tick: closes the row and stops the timer.
    void idleTimeout();
    // The next byte opens a new row (after the model was emptied).
    void closeRow() { m_open = false; }

private:
    void openRow();
    void appendTextRun(QByteArrayView bytes);
    void appendBinaryRun(QByteArrayView bytes);

    RowModel &m_model;
    const CaptureClock &m_clock;
    QTimer &m_idleTimer;
    QDateTime m_logStartTime;
    std::optional<DateTimeText::WallClock> m_batchStamp; // while a batch is appended
    bool m_open = false;
};
