#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>

// The simulator's end of a pseudo-terminal pair. The slave side (/dev/pts/N) is what the
// program under test opens as its serial port; it is set raw once here, and the setting stays
// with the pair while the master is open, so bytes written before the program opens the port
// arrive unchanged and are never echoed back.
//
// The master sees a hang-up (POLLHUP) while nobody has the slave open. That is how this class
// tells whether a reader is there: a reader "arrives" when the hang-up clears and "leaves" when
// it comes back. Before any reader has arrived, a hang-up is just the empty room and is not
// reported as the reader leaving.
//
// Every wait also ends on a stop signal (see StopSignal).
class Pty
{
public:
    using Clock = std::chrono::steady_clock;
    using Deadline = std::optional<Clock::time_point>; // none: no time limit

    enum class Wait {
        Ready, // the write is done / the reader is there
        TimedOut, // the deadline passed (for a pause: the pause is over)
        ReaderLeft, // a reader had opened the slave and has closed it
        Stopped, // a stop signal came
    };

    Pty() = default;
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    // Opens the pair and makes the slave raw. On failure returns false and sets `error`.
    bool open(QString &error);

    QString slavePath() const { return m_slavePath; }
    // The program's port number for this device: 1000 + N for /dev/pts/N, or -1.
    int portNumber() const;

    // Waits until a reader has the slave open.
    Wait waitForReader(Deadline deadline = std::nullopt);
    // Waits until the deadline passes (TimedOut) or the reader leaves.
    Wait waitUntil(Deadline deadline);
    Wait pause(std::chrono::milliseconds duration) { return waitUntil(Clock::now() + duration); }
    // Writes every byte, waiting while the slave's input queue is full. `written` counts the
    // bytes that went in, also when the wait ends early.
    Wait write(QByteArrayView bytes, qsizetype *written = nullptr);

    // After the reader left: the next hang-up is again the empty room (for sessions that wait
    // for the next reader).
    void forgetReader() { m_readerSeen = false; }
    bool readerSeen() const { return m_readerSeen; }

private:
    // One ppoll on the master for `events`: the revents (0 on timeout), none when a signal came.
    std::optional<short> pollOnce(short events, std::optional<std::chrono::milliseconds> timeout);
    void drainInput();

    int m_master = -1;
    QString m_slavePath;
    bool m_readerSeen = false;
};
