#pragma once

#include "linesettings.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class LineStateSource;
class ModemLines;
class PortSession;
class QTimer;
class ReceiveStore;
struct PortEvent;

// One serial port that only listens.
//
// Principles of operation: a reader object on a thread of its own drains the device all
// the time into a bounded store and watches the modem lines; it never runs program code.
// Everything it sees (bytes, modem-line samples, losses, the device going away) goes into
// one ordered queue, and a timer on the UI thread takes that queue over (a delivery).
// There the bytes are announced through bytesAvailable() with an exact count that stays
// fixed while the slots run (newer bytes wait in the queue), and at most AnnounceLimit at a
// time; the slot reads them with readByte() or read(). Bytes the slots leave unread are
// announced again, with the grown count, when more arrive. Line samples update the change
// flags and fire the armed watch through modemLinesChanged(), losses come as dataLost(),
// each in the order in which the reader saw it relative to the bytes.
//
// Time of arrival: the reader reads the wall clock right after each read returns and after
// each event it sees, and the time goes with the bytes or the event. A slot learns when its
// bytes were read from readTimes(), and when a line change, loss or hang-up was seen from
// eventTime(): the UI thread may take them in much later, under load.
//
// Failures: everything the user must be told goes through errorOccurred() with a text
// ready to show: a failed opening (open() then returns false and the port stays closed), a
// device that goes away while open (the port closes; told once), an exception that a slot
// throws during a delivery (caught there; delivery goes on) and the failure of an opening
// deferred behind a close. Nothing of these is thrown. With the LossPolicy Reconnect, a device
// that goes away is told through deviceLost() instead, once, and the port closes as before:
// whoever watches for its return re-opens it (tryOpen() then tells failures without a box). Programming errors throw
// std::logic_error: readByte() with no byte left to read.
class ComPort : public QObject
{
    Q_OBJECT

public:
    // The store of unread bytes (the reader's queue plus the bytes being announced).
    // When it is full the reader stops taking bytes from the device: QSerialPort's own
    // buffer (1 MiB) and then the driver's queue fill, and what arrives after that is
    // lost and reported through dataLost() (StoreFull) once reading resumes. 4 MiB is 45 s
    // at 921600 baud, so a stalled window loses nothing at serial rates; a larger store
    // only lets the reader run ahead of a stream faster than the window, so what is shown
    // would lag seconds behind the line.
    static constexpr qsizetype StoreLimit = qsizetype(4) * 1024 * 1024;
    // The most bytes one bytesAvailable() announces. More waiting bytes are announced by
    // further deliveries, each after the event loop has had its turn (timers, painting),
    // so a backlog never freezes the window for longer than one batch takes.
    static constexpr qsizetype AnnounceLimit = qsizetype(256) * 1024;
    // How often the reader samples the modem lines.
    static constexpr std::chrono::milliseconds LinePollInterval { 20 };
    // How long the first bytes after a quiet spell wait for more before they are delivered.
    // A fast stream then comes in batches of tens of KiB rather than in single reads of 4 KiB,
    // each of which would cost a turn of the event loop; a millisecond is not seen.
    static constexpr std::chrono::milliseconds GatherInterval { 1 };
    // While bytes keep coming, a delivery looks for more this long after the last one, untold
    // by the reader: the UI thread wakes once a display frame for a stream of small reads,
    // not once a read. Rows are shown at frame pace anyway, and stamps are the reads' own.
    static constexpr std::chrono::milliseconds PollInterval { 16 };

    // The bits of modemStatus(), laid out as a 16550's modem status register: what changed
    // since the flags were last taken in the low nibble, the levels in the high one.
    struct ModemStatus
    {
        static constexpr quint8 CtsChanged = 0x01;
        static constexpr quint8 DsrChanged = 0x02;
        static constexpr quint8 RingEnded = 0x04; // trailing edge of the ring indicator
        static constexpr quint8 DcdChanged = 0x08;
        static constexpr quint8 CtsOn = 0x10;
        static constexpr quint8 DsrOn = 0x20;
        static constexpr quint8 RiOn = 0x40;
        static constexpr quint8 DcdOn = 0x80;
    };
    // The change flags, as takeModemLineChanges() hands them over.
    struct ModemLineChanges
    {
        bool cts = false;
        bool dsr = false;
        bool dcd = false;
        bool ri = false; // a ring ended
        friend bool operator==(const ModemLineChanges &, const ModemLineChanges &) = default;
    };
    // What was lost and why, e.g. {Overrun, 1234}; written into the log by the program.
    struct DataLoss
    {
        enum class Kind { Overrun, BufferOverrun, Framing, Parity, Break, StoreFull };
        Kind kind = Kind::Overrun;
        quint64 count = 0;
    };
    using LineStateSourceFactory = std::function<std::unique_ptr<LineStateSource>(int fd)>;
    // When the reader took bytes off the device or saw an event: the wall clock.
    using ReadTime = std::chrono::system_clock::time_point;
    using ReadClock = std::function<ReadTime()>;
    // The announced bytes from `offset` (counted from the first of them) up to the next
    // mark's offset came off the device in one read, at `time`.
    struct ReadMark
    {
        qsizetype offset = 0;
        ReadTime time;
    };
    // How a device that goes away while open is told: errorOccurred() or deviceLost().
    enum class LossPolicy { Report, Reconnect };

    explicit ComPort(QObject *parent = nullptr);
    ~ComPort() override;

    // Port number (see PortNames for the devices; 0 names none) and baud rate: stored and
    // used by the next opening; a value set while open waits for the re-open.
    quint16 portNumber() const { return m_portNumber; }
    void setPortNumber(quint16 number);
    qint32 baudRate() const { return m_baudRate; }
    void setBaudRate(qint32 rate);
    // A device path opened instead of the port number's device when not empty (a
    // /dev/serial/by-id name, a pseudo-terminal of another program); used by the next opening.
    QString devicePath() const { return m_devicePath; }
    void setDevicePath(const QString &path);
    // Framing, flow control and the DTR and RTS levels, like the baud rate: a setting the
    // driver refuses fails the opening.
    const LineSettings &lineSettings() const { return m_lineSettings; }
    void setLineSettings(const LineSettings &settings);

    // Opens the device; false when that failed, which errorOccurred() has told by then, and
    // the port stays closed. Called from a slot after close(), the opening follows the close
    // once the slot has returned: true here, and a failure then goes to errorOccurred().
    // A network address (NetworkAddress) is not waited for, since a server may take seconds to
    // answer or never do: true at once, the port counts as open and isConnecting() until the
    // reader has connected (and set the line): then connected(), or the port closes and the
    // failure goes to errorOccurred() as a failed opening's would.
    bool open();
    // Closes the device and discards what was not read; does nothing while closed. Called
    // from a slot, the close follows the slot's return (the bytes it was told of stay
    // readable until then).
    void close();
    // As open() while closed, but a failure is told only through `failure`, never through
    // errorOccurred(): for re-openings that are expected to fail while a device comes back.
    // While not closed it opens nothing and answers isOpen(). A network address's opening goes
    // on as open()'s does, and its failure comes as tryOpenFailed().
    bool tryOpen(QString &failure);
    // Open, and still connecting to a serial server.
    bool isConnecting() const { return m_connecting; }
    // False from the moment a close is requested, also while it is still deferred.
    bool isOpen() const;

    // In a bytesAvailable() slot: the oldest unread byte of those it was told of; outside
    // one, of all stored. Throws std::logic_error when none is left: the slot read more
    // than it was told of.
    quint8 readByte();
    // The next n unread bytes at once (fewer when fewer are readable, by the rule above).
    // The view stays valid until the slot returns.
    QByteArrayView read(qsizetype n);
    // In a bytesAvailable() slot: when the announced bytes were read, a mark per read in the
    // order of the bytes, the first at offset 0. Bytes a slot leaves unread keep their read
    // times when they are announced again. Valid until the slot returns.
    std::span<const ReadMark> readTimes() const;
    // In a modemLinesChanged(), dataLost() or deviceLost() slot: when the reader saw what
    // the signal tells.
    ReadTime eventTime() const { return m_eventTime; }
    // Whether the reader has taken bytes that no bytesAvailable() has told of yet.
    bool hasUntoldBytes() const;
    // Bytes keep coming: the last delivery took some and the port looks for more within
    // PollInterval. A pause after a delivery is then no sign that a burst has ended.
    bool isStreaming() const { return m_streaming; }

    // Arms the watch: modemLinesChanged() is emitted once when (modemStatus() & mask)
    // differs from what it was at arming, or a line of the mask pulsed between two samples
    // (seen in the driver's counters); call again to re-arm. Armed while closed, it records
    // the lines at the next opening that succeeds; an armed watch survives a close and a
    // failed opening and compares the lines of the next opening with what it recorded.
    void watchModemLines(quint8 mask);
    // Reads and clears the change flags.
    ModemLineChanges takeModemLineChanges();
    bool carrierDetected() const;
    quint8 modemStatus() const;

    // Test seam at the operating-system boundary: where modem lines and error counters
    // are read from. The default reads the device's ioctls.
    void setLineStateSourceFactory(LineStateSourceFactory factory);
    // Test seam at the reader: the clock that stamps reads and events, called on the
    // reader's threads (and once on this one as a port opens). Nothing: the system's wall
    // clock. Used from the next opening.
    void setReadClock(ReadClock clock);

    LossPolicy lossPolicy() const { return m_lossPolicy; }
    void setLossPolicy(LossPolicy policy);

    // A smaller store bound (tests); takes effect at the next opening.
    void setStoreLimit(qsizetype bytes);
    qsizetype storeLimit() const { return m_storeLimit; }

Q_SIGNALS:
    // `count` unread bytes wait, at most AnnounceLimit; exact and fixed while the slots run.
    void bytesAvailable(qsizetype count);
    // The armed watch fired; it is disarmed now.
    void modemLinesChanged();
    void dataLost(const ComPort::DataLoss &loss);
    // A text ready to show the user.
    void errorOccurred(const QString &message);
    // The connection to a serial server that open() or tryOpen() started is made and the line set.
    void connected();
    // The connection that tryOpen() started failed; the port is closed. `failure` says why.
    void tryOpenFailed(const QString &failure);
    // With LossPolicy::Reconnect: the open device went away and the port is closed now.
    // `reason` says why ("the device hung up" or the system's text).
    void deviceLost(const QString &reason);

private:
    // Where the UI side stands. A delivery starts only from Idle.
    enum class DeliveryState {
        Closed,
        Idle, // open; no slot of ours is running
        Delivering, // a signal's slots run: reads stay within what they were told of
        ClosePending, // close() came from a slot: it follows the slot's return
        ReopenPending, // close() and then open() came from a slot: both follow its return
    };
    // How a delivery goes on after one of its steps.
    enum class Flow {
        Go,
        Yield, // more bytes than a batch wait: the next delivery follows the event loop's turn
        Stop, // closed, re-opened or a slot failed: this delivery is over, a fresh one follows if needed
    };

    bool openNow();
    // Opens while closed; the failure's text when that failed, else nothing. `quiet`: a
    // network opening's later failure goes to tryOpenFailed() rather than errorOccurred().
    std::optional<QString> openOrFailure(bool quiet);
    // The reader's outcome of a network opening.
    Flow finishConnecting(const PortEvent &opened);
    QString connectFailureText(const PortEvent &opened) const;
    void closeNow();
    // From the reader thread: a delivery is wanted.
    void postDelivery();
    // On this thread: deliver after `after` (at the event loop's next turn by default), or
    // sooner when a delivery is scheduled sooner already.
    void scheduleDelivery(std::chrono::milliseconds after = std::chrono::milliseconds(0));
    void deliver();
    Flow deliverEvents();
    bool batchWaiting() const;
    Flow announceBatch();
    Flow handleEvent(const PortEvent &event);
    Flow loseDevice(const QString &reason);
    template <typename Emit> Flow emitToSlots(Emit &&emitSignal);
    Flow completeDeferredClose(bool reopen);
    // Tells the reader how many bytes this side holds, and wakes it when that made room.
    void reportHeld();

    quint16 m_portNumber = 1;
    qint32 m_baudRate = 9600;
    LineSettings m_lineSettings;
    qsizetype m_storeLimit = StoreLimit;
    LossPolicy m_lossPolicy = LossPolicy::Report;
    LineStateSourceFactory m_lineStateSourceFactory;
    ReadClock m_readClock;

    DeliveryState m_state = DeliveryState::Closed;
    QString m_devicePath;
    QString m_openName; // the open device as messages name it
    // Of the last opening, for its failure's text.
    QString m_openPath;
    qint32 m_openBaud = 0;
    LineSettings m_openLine;
    bool m_connecting = false;
    bool m_quietOpening = false;
    std::unique_ptr<PortSession> m_session; // from an opening to its close
    std::unique_ptr<ReceiveStore> m_store;
    std::unique_ptr<ModemLines> m_modemLines;
    QTimer *m_deliveryTimer = nullptr;
    ReadTime m_eventTime; // of the event being delivered
    bool m_streaming = false;
};
