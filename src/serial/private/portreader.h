#pragma once

#include "comport.h"
#include "linestatesource.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#ifdef Q_OS_WIN
#include "win32serialdevice.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#else
#include <QSerialPort>
#endif

class NetworkReader;
class PortQueue;
struct PortEvent;
class QTimer;

// The reader side of ComPort: lives on the port's own thread, owns the device, drains it
// into the PortQueue as long as the store bound allows, samples the modem lines and
// notices a device that goes away. It never calls program code: all it does is fill the
// queue and call `notify` (which posts a delivery to the UI thread).
//
// Every read and every event is stamped with the read clock as the reader sees it: right
// after the read returns, or as the lines are sampled, a loss counted or a hang-up noticed.
//
// On Unix QSerialPort reads the device. On Windows a blocking loop of its own over
// Win32SerialDevice does, on a second thread, since Qt SerialPort is not part of that build.
class PortReader : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString path;
        qint32 baud = 9600;
        LineSettings line;
        ComPort::LineStateSourceFactory lineStateSourceFactory;
        ComPort::ReadClock readClock; // nothing: the system's wall clock
    };
    enum class Failure { None, NotFound, InUse, PermissionDenied, System, BaudRefused, LineRefused };
    struct OpenResult
    {
        Failure failure = Failure::None;
        QString systemText;
        LineSettings::Part refused = LineSettings::Part::DataBits; // with LineRefused
        quint8 levels = 0; // the lines at opening, as ComPort::ModemStatus levels; 0 without lines
    };

    PortReader(std::shared_ptr<PortQueue> queue, std::function<void()> notify);
    ~PortReader() override;

    // All of these run on the reader thread.
    // A device of this system, opened before this returns.
    OpenResult openDevice(const Settings &settings);
    // A port on a serial server (NetworkAddress): the opening goes on after this returns, and
    // its outcome is queued as a PortEvent::Kind::Opened, ahead of the port's bytes.
    void connectNetwork(const Settings &settings);
    void closeDevice();
    // The UI side consumed bytes: take from the device again.
    void resume();

#ifndef Q_OS_WIN
    struct LineRefusal
    {
        LineSettings::Part part;
        QString systemText;
    };
    // Sets framing and flow control; what was refused, if anything. On a port not open
    // yet, QSerialPort only stores them.
    static std::optional<LineRefusal> applyLine(QSerialPort &port, const LineSettings &line);

    // QSerialPort's own buffer: bounded, so that it stops reading the device while the
    // store is full and the driver's queue (and loss counter) take over.
    static constexpr qint64 DeviceBufferSize = qint64(1) * 1024 * 1024;
#endif

private:
    // A device of this system; the network ports are NetworkReader's.
    OpenResult openLocal(const Settings &settings);
    void closeLocal();
    void resumeLocal();

    void useClock(const ComPort::ReadClock &clock);
    void post(PortEvent &&event);
    void postBytes(QByteArray bytes, std::span<const ComPort::ReadMark> marks);
    void postLoss(ComPort::DataLoss::Kind kind, quint64 count, ComPort::ReadTime seen);

    std::shared_ptr<PortQueue> m_queue;
    std::function<void()> m_notify;
    ComPort::ReadClock m_clock;
    std::unique_ptr<NetworkReader> m_network; // while a network port is opening or open
#ifdef Q_OS_WIN
    // The loop on its own thread: reads, samples the lines, waits while the store is full.
    using LoopClock = std::chrono::steady_clock;
    void readLoop();
    // Waits while the store is full, then samples the lines. False when the loop is to stop.
    bool waitWhilePaused();
    bool stopRequested();
    // One read into `buffer`, its bytes posted, the lines and errors sampled when they are
    // due (`nextSample`). False when the device was lost, which is posted too.
    bool readOnce(std::span<std::byte> buffer, LoopClock::time_point &nextSample);
    void pollLines();
    void postErrors();
    void stopLoop();

    std::unique_ptr<Win32SerialDevice> m_device;
    std::thread m_loop;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false; // guarded by m_mutex
    bool m_resumed = false; // guarded by m_mutex
    std::optional<Win32SerialDevice::ModemLines> m_last; // the loop's own
    bool m_pausedSinceLastSample = false; // the loop's own
#else
    void readAvailable();
    void onError(QSerialPort::SerialPortError error);
    void dropDevice();
    void pollLines();
    // QSerialPort reads the device inside its notification and then tells readyRead: bytes
    // it holds beyond those already noted came in a read that has just returned.
    void noteNewReads();
    // When the next `count` bytes QSerialPort holds were read, offsets counted from the first.
    std::span<const ComPort::ReadMark> takeReadTimes(qint64 count);

    std::unique_ptr<QSerialPort> m_port;
    std::unique_ptr<LineStateSource> m_lines;
    QTimer *m_pollTimer = nullptr;
    std::optional<LineSnapshot> m_last;
    bool m_pausedSinceLastSample = false;
    bool m_losing = false; // a read or resource error was seen: the device is going away
    QString m_lossReason;
    static constexpr int MaxEmptyReads = 16;
    int m_emptyReads = 0; // read errors in a row without bytes in between
    ComPort::ReadTime m_lossSeen;
    struct PendingRead
    {
        qint64 count = 0;
        ComPort::ReadTime time;
    };
    std::deque<PendingRead> m_pendingReads; // what QSerialPort holds, read by read
    qint64 m_pendingBytes = 0;
    std::vector<ComPort::ReadMark> m_takenTimes;
#endif
};
