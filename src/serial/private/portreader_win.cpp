// The Windows reader: a loop of its own over Win32SerialDevice on a second thread, since a
// read there blocks. The reader's QThread stays free for opening, closing and resuming.
#include "fixedtexts.h"
#include "portreader.h"

#include "comdevice.h"
#include "networkreader.h"
#include "portnames.h"
#include "portqueue.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <utility>

using namespace std::chrono_literals;

namespace {

using Bit = ComPort::ModemStatus;
using Device = Win32SerialDevice;

// One read takes at most this much; a batch of the store is far larger.
constexpr qsizetype ReadSize = qsizetype(64) * 1024;
// How long a read waits before the loop looks at the lines and the stop flag again.
constexpr std::chrono::milliseconds ReadWait = ComPort::LinePollInterval;

quint8 levelBits(const Device::ModemLines &lines)
{
    return quint8((lines.cts ? Bit::CtsOn : 0) | (lines.dsr ? Bit::DsrOn : 0) | (lines.ring ? Bit::RiOn : 0)
        | (lines.rlsd ? Bit::DcdOn : 0));
}

Device::Settings deviceSettings(const PortReader::Settings &settings)
{
    static constexpr Device::Parity parities[] = { Device::Parity::None, Device::Parity::Even, Device::Parity::Odd,
        Device::Parity::Mark, Device::Parity::Space };
    static constexpr Device::StopBits stopBits[]
        = { Device::StopBits::One, Device::StopBits::OneAndHalf, Device::StopBits::Two };
    static constexpr Device::FlowControl flows[]
        = { Device::FlowControl::None, Device::FlowControl::RtsCts, Device::FlowControl::XonXoff };
    Device::Settings out;
    out.baudRate = std::uint32_t(settings.baud);
    out.dataBits = settings.line.dataBits;
    out.parity = parities[std::size_t(settings.line.parity)];
    out.stopBits = stopBits[std::size_t(settings.line.stopBits)];
    out.flowControl = flows[std::size_t(settings.line.flowControl)];
    out.dtr = settings.line.dtr;
    out.rts = settings.line.rts;
    return out;
}

PortReader::OpenResult failureOf(const Device::OpenResult &opened)
{
    using Failure = PortReader::Failure;
    using Part = LineSettings::Part;
    PortReader::OpenResult result;
    result.systemText = QString::fromStdWString(ComDevice::systemErrorText(opened.device.error));
    switch (opened.failedStep) {
    case Device::Step::BaudRate:
        result.failure = Failure::BaudRefused;
        return result;
    case Device::Step::DataBits:
    case Device::Step::Parity:
    case Device::Step::StopBits:
    case Device::Step::FlowControl:
        result.failure = Failure::LineRefused;
        result.refused = opened.failedStep == Device::Step::DataBits ? Part::DataBits
            : opened.failedStep == Device::Step::Parity              ? Part::Parity
            : opened.failedStep == Device::Step::StopBits            ? Part::StopBits
                                                                     : Part::FlowControl;
        return result;
    default:
        break;
    }
    switch (opened.device.cause) {
    case ComDevice::Cause::DoesNotExist:
        result.failure = Failure::NotFound;
        break;
    case ComDevice::Cause::InUse:
        result.failure = Failure::InUse;
        break;
    default:
        result.failure = Failure::System;
        break;
    }
    return result;
}

// A far end that hung up breaks the pipe, and leaves the device "not ready" after that.
QString lossReason(const Device::ReadResult &read)
{
    constexpr unsigned long BrokenPipe = 109;
    constexpr unsigned long NotReady = 21;
    if (read.error == BrokenPipe || read.error == NotReady || read.message.empty())
        return FixedText::Port::hungUp.toString();
    return QString::fromStdWString(read.message);
}

} // namespace

PortReader::~PortReader()
{
    stopLoop();
}

PortReader::OpenResult PortReader::openLocal(const Settings &settings)
{
    useClock(settings.readClock);
    OpenResult result;
    // Only "\\.\COM<n>" names a device here; a typed path of another form names none.
    const std::optional<quint16> number = PortNames::portNumber(settings.path);
    if (!number) {
        result.failure = Failure::NotFound;
        result.systemText = QString::fromStdWString(ComDevice::systemErrorText(2)); // ERROR_FILE_NOT_FOUND
        return result;
    }
    auto device = std::make_unique<Device>();
    const Device::OpenResult opened = device->open(*number, deviceSettings(settings));
    if (!opened.ok())
        return failureOf(opened);

    // A device without modem lines (a pseudo-terminal under Wine) has none to set or watch.
    device->setOutputLines(settings.line.dtr, settings.line.rts);
    m_last = device->modemLines();
    result.levels = m_last ? levelBits(*m_last) : 0;
    m_pausedSinceLastSample = false;
    m_device = std::move(device);
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_resumed = false;
    }
    m_loop = std::thread([this] { readLoop(); });
    return result;
}

void PortReader::closeLocal()
{
    stopLoop();
    m_device.reset();
    m_last.reset();
}

void PortReader::resumeLocal()
{
    {
        const std::lock_guard lock(m_mutex);
        m_resumed = true;
    }
    m_wake.notify_one();
}

void PortReader::stopLoop()
{
    if (!m_loop.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_device->interrupt();
    m_loop.join();
}

void PortReader::readLoop()
{
    std::array<std::byte, std::size_t(ReadSize)> buffer;
    LoopClock::time_point nextSample = LoopClock::now() + ReadWait;
    for (;;) {
        const qsizetype room = m_queue->room();
        if (room <= 0) {
            if (!waitWhilePaused())
                return;
            nextSample = LoopClock::now(); // the first read after the pause tells its loss
            continue;
        }
        if (stopRequested())
            return;
        const auto size = std::size_t(std::min(room, ReadSize));
        if (!readOnce(std::span(buffer.data(), size), nextSample))
            return;
    }
}

bool PortReader::waitWhilePaused()
{
    // The driver's queue fills meanwhile, and what it drops is told once reading resumes, as
    // what the full store cost.
    m_pausedSinceLastSample = true;
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, ReadWait, [this] { return m_stopping || m_resumed; });
        m_resumed = false;
        if (m_stopping)
            return false;
    }
    pollLines();
    return true;
}

bool PortReader::stopRequested()
{
    const std::lock_guard lock(m_mutex);
    return m_stopping;
}

bool PortReader::readOnce(std::span<std::byte> buffer, LoopClock::time_point &nextSample)
{
    const Device::ReadResult read = m_device->read(buffer, ReadWait);
    const ComPort::ReadTime readAt = m_clock();
    if (read.count > 0) {
        const ComPort::ReadMark mark { 0, readAt };
        postBytes(QByteArray(reinterpret_cast<const char *>(buffer.data()), qsizetype(read.count)), { &mark, 1 });
    }
    // Also sampled at the poll interval: the events that would flag them are not always
    // there (a driver may refuse them, and the device then only waits for data).
    if (read.linesChanged || read.errorsOccurred || read.lost || LoopClock::now() >= nextSample) {
        postErrors();
        pollLines();
        nextSample = LoopClock::now() + ReadWait;
    }
    if (read.lost) {
        post(PortEvent::deviceLost(lossReason(read), readAt));
        return false;
    }
    return true;
}

void PortReader::pollLines()
{
    if (!m_last)
        return;
    const std::optional<Device::ModemLines> now = m_device->modemLines();
    if (!now)
        return;
    const ComPort::ReadTime seen = m_clock();
    quint8 changed = 0;
    if (now->cts != m_last->cts)
        changed |= Bit::CtsChanged;
    if (now->dsr != m_last->dsr)
        changed |= Bit::DsrChanged;
    if (now->ring != m_last->ring)
        changed |= Bit::RingEnded;
    if (now->rlsd != m_last->rlsd)
        changed |= Bit::DcdChanged;
    if (changed)
        post(PortEvent::linesSampled(quint8(levelBits(*now) | changed), seen));
    m_last = now;
}

void PortReader::postErrors()
{
    // What the driver dropped while paused is told after the bytes it held, as what the full
    // store cost. Windows tells each kind of error as a flag: "at least one byte" is all it knows.
    const Device::Errors errors = m_device->errors();
    const ComPort::ReadTime seen = m_clock();
    using Kind = ComPort::DataLoss::Kind;
    postLoss(Kind::Overrun, errors.overrun, seen);
    postLoss(Kind::Framing, errors.framing, seen);
    postLoss(Kind::Parity, errors.parity, seen);
    postLoss(Kind::Break, errors.breaks, seen);
    postLoss(std::exchange(m_pausedSinceLastSample, false) ? Kind::StoreFull : Kind::BufferOverrun,
        errors.queueOverflow, seen);
}
