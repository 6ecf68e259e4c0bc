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

class LineStateSource;
class PortReader;
class QThread;

// One serial port that only listens.
//
// Principles of operation: a reader object on a thread of its own drains the device all
// the time into a bounded store and watches the modem lines; it never runs program code.
// Everything it sees (bytes, modem-line samples, losses, the device going away) goes into
// one ordered queue, and a queued call makes the UI thread take that queue over. There the
// bytes are announced through OnTriggerAvail with an exact count that stays fixed while
// the handler runs (newer bytes wait in the queue); bytes the handler leaves unread are
// announced again, with the grown count, when more arrive. Line samples update the change
// flags and fire armed status triggers through OnTriggerModemStatus, in the order in which
// they were seen relative to the bytes.
//
// Failures: setOpen(true) throws PortError and leaves the port closed. An exception that a
// handler throws is caught at the delivery and handed to the error report; delivery goes
// on. A device that goes away while open closes the port and is reported once.
class ComPort : public QObject
{
    Q_OBJECT

public:
    // The store of unread bytes (the reader's queue plus the bytes being announced).
    // When it is full the reader stops taking bytes from the device.
    static constexpr qsizetype StoreLimit = qsizetype(64) * 1024 * 1024;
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

    quint16 comNumber() const { return m_comNumber; }
    void setComNumber(quint16 number); // only while closed
    qint32 baud() const { return m_baud; }
    void setBaud(qint32 baud); // only while closed

    bool isOpen() const;
    // true: opens (throws PortError on failure); false: closes, deferred while a
    // delivery is running. An open requested while a close is pending is carried out
    // after it; its failure then goes to the error report.
    void setOpen(bool open);

    // Inside OnTriggerAvail only: the oldest unread byte.
    quint8 GetChar();
    // Inside OnTriggerAvail only: the next n unread bytes at once (n <= count). The view
    // stays valid until the handler returns.
    QByteArrayView GetBlock(qsizetype n);

    // Status triggers; both throw PortError while the port is closed.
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
    static constexpr std::chrono::milliseconds LinePollInterval{20};

    // (private members are the implementation's)
private:
    quint16 m_comNumber = 1;
    qint32 m_baud = 9600;
};
