#pragma once

#include <QByteArrayView>
#include <QDateTime>

#include <chrono>
#include <functional>

class Clock;
class QTimer;
class RowModel;

// Turns received bytes into rows of the current log, by the capture mode:
//   Text (Protocol 1): LF ends the row (an LF with no row open adds an empty row), CR is
//     dropped, 0x20..0x7F are shown as themselves, every other byte as "[XX]".
//   Binary (Protocol 2): every byte as "[XX]"; 0x04 ends the row after its "[04]"; Timer1
//     ends it after a pause of 50 ms.
//   Anything else: nothing is read.
// A new row is stamped with the clock when it is opened; the first row of an empty log also
// sets LogStartTime. The open row (CurrentItem) is always the model's last row.
//
// It does not own the timer, connect to it or start it at construction: the window owns
// Timer1 (100 ms, running from the start) and calls Timer1Timer() on its tick. Nor does it
// tell the view anything: the window publishes the model.
class RowAssembler
{
public:
    static constexpr int TextMode = 1;
    static constexpr int BinaryMode = 2;
    static constexpr std::chrono::milliseconds BinaryIdleInterval { 50 };
    // Gives the next n unread bytes (n > 0); may give fewer, never more.
    using ReadBlock = std::function<QByteArrayView(qsizetype n)>;

    // LogStartTime starts as clock.now().
    RowAssembler(RowModel &model, const Clock &clock, QTimer &timer1);
    RowAssembler(const RowAssembler &) = delete;
    RowAssembler &operator=(const RowAssembler &) = delete;

    // The capture mode, read at every delivery.
    int Protocol = TextMode;

    QDateTime LogStartTime() const { return m_logStartTime; }
    bool hasOpenRow() const;

    // One byte under the Text rules, whatever the mode.
    void AppendChar(quint8 b);
    // Writes a text (a marker) under the Text rules. With separate set and a row open, an
    // empty stamped row is added and closed first, so the text never joins received data.
    void AppendText(QByteArrayView text, bool separate);
    // The bytes-available handler: count bytes waiting, read through read.
    void ApdComPort1TriggerAvail(qsizetype count, const ReadBlock &read);
    // The tick of Timer1: closes the row and stops the timer.
    void Timer1Timer();
    void closeRow() { m_open = false; }
    // Empties the log (after archiving) and closes the row.
    void clearLog();

private:
    void openRow();
    void appendText(QByteArrayView bytes);
    void appendBinary(QByteArrayView bytes);

    RowModel &m_model;
    const Clock &m_clock;
    QTimer &m_timer1;
    QDateTime m_logStartTime;
    bool m_open = false;
};
