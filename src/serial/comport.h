#pragma once

#include "porterror.h"

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LineStateSource;
class PortQueue;
class PortReader;
class QThread;

// One serial port that only listens.
//
// Principles of operation: a reader object on a thread of its own drains the device all
// the time into a bounded store and watches the modem lines; it never runs program code.
// Everything it sees (bytes, modem-line samples, losses, the device going away) goes into
// one ordered queue, and a queued call makes the UI thread take that queue over. There the
// bytes are announced through OnTriggerAvail with an exact count that stays fixed while
// the handler runs (newer bytes wait in the queue), and at most AnnounceLimit at a time;
// bytes the handler leaves unread are announced again, with the grown count, when more
// arrive. Line samples update the change flags and fire armed status triggers through
// OnTriggerModemStatus, in the order in which they were seen relative to the bytes.
//
// Failures: setOpen(true) throws PortError and leaves the port closed. An exception that a
// handler throws is caught at the delivery and handed to the error report; delivery goes
// on. A device that goes away while open closes the port and is reported once.
class QTimer;

class ComPort : public QObject
{
    Q_OBJECT

public:
    // The store of unread bytes (the reader's queue plus the bytes being announced).
    // When it is full the reader stops taking bytes from the device: QSerialPort's own
    // buffer (1 MiB) and then the driver's queue fill, and what arrives after that is
    // lost and reported through OnDataLoss (StoreFull) once reading resumes. 64 MiB is
    // minutes of traffic even at several Mbit/s, so it fills only while nothing reads.
    static constexpr qsizetype StoreLimit = qsizetype(64) * 1024 * 1024;
    // The most bytes one OnTriggerAvail announces. More waiting bytes are announced by
    // further deliveries, each after the event loop has had its turn (timers, painting),
    // so a backlog never freezes the window for longer than one batch takes.
    static constexpr qsizetype AnnounceLimit = qsizetype(256) * 1024;
    // Trigger kind for AddStatusTrigger.
    static constexpr int ModemStatusTriggerKind = 1;

    using TriggerAvailHandler = std::function<void(ComPort &cp, qsizetype count)>;
    using TriggerModemStatusHandler = std::function<void(ComPort &sender)>;
    // What was lost and why, e.g. {Overrun, 1234}; written into the log by the program.
    struct DataLoss
    {
        enum class Kind { Overrun, BufferOverrun, Framing, Parity, Break, StoreFull };
        Kind kind = Kind::Overrun;
        quint64 count = 0;
    };
    using DataLossHandler = std::function<void(ComPort &cp, const DataLoss &loss)>;
    // Shows an error text to the user (the program's default error report).
    using ErrorReport = std::function<void(const QString &text)>;

    // The port chooser asked for when the port number is 0.
    struct PortChoice
    {
        quint16 number = 0;
        QString name;
        QString description; // the system's description of the device, may be empty
    };
    struct ChooserResult
    {
        enum class Outcome { Chosen, Cancelled, NothingToChoose };
        Outcome outcome = Outcome::Cancelled;
        quint16 number = 0;
    };
    using PortChooser = std::function<ChooserResult(const QList<PortChoice> &ports)>;
    using LineStateSourceFactory = std::function<std::unique_ptr<LineStateSource>(int fd)>;

    explicit ComPort(QObject *parent = nullptr);
    ~ComPort() override;

    // Port number (see PortNames for the devices) and baud rate: stored and used by the
    // next opening; set them while closed (a value set while open waits for the re-open).
    quint16 comNumber() const { return m_comNumber; }
    void setComNumber(quint16 number);
    qint32 baud() const { return m_baud; }
    void setBaud(qint32 baud);

    // False from the moment a close is requested, also while it is still deferred.
    bool isOpen() const;
    // true: opens (throws PortError on failure); false: closes, deferred while a
    // delivery is running. An open requested while a close is pending is carried out
    // after it; its failure then goes to the error report.
    void setOpen(bool open);

    // Inside OnTriggerAvail only: the oldest unread byte. Throws PortError (System) when
    // no byte is unread: the handler read more than it was told of.
    quint8 GetChar();
    // Inside OnTriggerAvail only: the next n unread bytes at once (n <= count; fewer when
    // fewer are unread). The view stays valid until the handler returns.
    QByteArrayView GetBlock(qsizetype n);

    // Status triggers; both throw PortError (NotOpen) while the port is closed, and
    // PortError (System) for a kind other than ModemStatusTriggerKind or an unknown handle.
    // A trigger fires when (modemStatus() & mask) differs from the bits recorded at arming,
    // or when a line of the mask pulsed between two samples (seen in the driver's counters).
    quint16 AddStatusTrigger(int kind);
    void SetStatusTrigger(quint16 handle, quint8 mask, bool armed);
    // Change flags since the last read; each read clears its flag.
    bool GetDeltaCTS();
    bool GetDeltaDSR();
    bool GetDeltaDCD();
    bool GetDeltaRI();
    bool GetDCD() const;
    // 16550 modem status register layout: levels in the high nibble, change flags low.
    quint8 modemStatus() const;

    void setOnTriggerAvail(TriggerAvailHandler handler);
    void setOnTriggerModemStatus(TriggerModemStatusHandler handler);
    void setOnDataLoss(DataLossHandler handler);
    void setErrorReport(ErrorReport report);
    void setPortChooser(PortChooser chooser);
    // Test seam at the operating-system boundary: where modem lines and error counters
    // are read from. The default reads the device's ioctls.
    void setLineStateSourceFactory(LineStateSourceFactory factory);
    // How often the reader samples the modem lines.
    static constexpr std::chrono::milliseconds LinePollInterval { 20 };

    // A smaller store bound (tests); takes effect at the next opening.
    void setStoreLimit(qsizetype bytes);
    qsizetype storeLimit() const { return m_storeLimit; }

private:
    struct Trigger
    {
        quint16 handle = 0;
        quint8 mask = 0;
        quint8 recorded = 0;
        bool armed = false;
    };
    struct Delivery; // what the UI side has taken from the reader and not processed yet

    void openNow();
    void closeNow();
    void stopReader();
    // From the reader thread: a delivery is wanted.
    void postDelivery();
    // On this thread: deliver at the event loop's next turn.
    void scheduleDelivery();
    void deliver();
    void appendToStore(const QByteArray &bytes);
    // Tells the handler of at most AnnounceLimit unread bytes; true when more wait untold.
    bool announce();
    qsizetype readableEnd() const;
    void fireTriggers(quint8 moved = 0);
    void loseDevice(const QString &reason);
    template <typename Call> void runHandler(Call &&call);
    void completeDeferredClose();
    void reportHeld();
    void report(const QString &text) const;
    bool takeFlag(quint8 bit);
    [[noreturn]] void throwNotOpen() const;

    quint16 m_comNumber = 1;
    qint32 m_baud = 9600;
    qsizetype m_storeLimit = StoreLimit;

    bool m_open = false;
    bool m_closePending = false;
    bool m_openPending = false;
    bool m_inHandler = false;
    bool m_checkTriggers = false;
    quint64 m_session = 0; // changes at every open and close; stale work stops on a change
    quint16 m_openNumber = 0;

    std::shared_ptr<PortQueue> m_queue;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<PortReader> m_reader;
    std::unique_ptr<Delivery> m_delivery;
    QTimer *m_deliveryTimer = nullptr;
    // The store: bytes from m_readPos on are unread; it changes only between handlers.
    QByteArray m_store;
    qsizetype m_readPos = 0;
    qsizetype m_toldEnd = 0; // the handler has been told of the bytes before this position

    quint8 m_levels = 0; // high nibble of the status byte
    quint8 m_flags = 0; // low nibble: changes seen and not yet read
    std::vector<Trigger> m_triggers;
    quint16 m_nextHandle = 1;

    TriggerAvailHandler m_onTriggerAvail;
    TriggerModemStatusHandler m_onTriggerModemStatus;
    DataLossHandler m_onDataLoss;
    ErrorReport m_errorReport;
    PortChooser m_portChooser;
    LineStateSourceFactory m_lineStateSourceFactory;
};
