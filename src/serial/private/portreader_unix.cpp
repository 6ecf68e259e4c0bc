#include "fixedtexts.h"
#include "portreader.h"

#include "networkreader.h"
#include "portnames.h"
#include "portqueue.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include <unistd.h>

namespace {

using Bit = ComPort::ModemStatus;

quint64 growth(quint64 now, quint64 before)
{
    return now > before ? now - before : 0;
}

quint8 levelBits(const LineSnapshot &s)
{
    return quint8(
        (s.cts ? Bit::CtsOn : 0) | (s.dsr ? Bit::DsrOn : 0) | (s.ri ? Bit::RiOn : 0) | (s.dcd ? Bit::DcdOn : 0));
}

// Where lock files for serial devices may go; without one that can be written no device can
// be locked, and so none opened.
constexpr const char *LockFolders[] = { "/var/lock", "/run/lock", "/tmp", "/var/tmp" };

// Qt answers a lock held by another program, a lock it cannot make, a path too long to name
// a file and a refused open alike: tell them apart, so the message says what happened.
PortReader::Failure whyLockedOut(const QString &path, QString *systemText)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.size() >= PATH_MAX || (::access(name.constData(), F_OK) != 0 && errno == ENAMETOOLONG)) {
        *systemText = FixedText::Port::pathTooLong.toString();
        return PortReader::Failure::System;
    }
    if (PortNames::deviceAccessDenied(path))
        return PortReader::Failure::PermissionDenied;
    int firstError = 0;
    for (const char *folder : LockFolders) {
        if (::access(folder, W_OK | X_OK) == 0)
            return PortReader::Failure::InUse;
        if (firstError == 0)
            firstError = errno;
    }
    *systemText = FixedText::Port::lockFolderUnwritable.toString().arg(
        QString::fromLatin1(LockFolders[0]), qt_error_string(firstError));
    return PortReader::Failure::System;
}

// The driver's reason for refusing a setting, where it adds to "does not accept": a refused
// setting mostly comes as "Invalid argument", or with no reason at all.
QString refusalReason(const QSerialPort &port)
{
    const QString text = port.errorString();
    return text == qt_error_string(EINVAL) || text == QSerialPort().errorString() ? QString() : text;
}

} // namespace

PortReader::~PortReader() = default;

PortReader::OpenResult PortReader::openLocal(const Settings &settings)
{
    useClock(settings.readClock);
    OpenResult result;
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(settings.path);
    port->setReadBufferSize(DeviceBufferSize);
    if (!port->open(QIODevice::ReadWrite)) {
        switch (port->error()) {
        case QSerialPort::DeviceNotFoundError:
            result.failure = Failure::NotFound;
            break;
        case QSerialPort::PermissionError:
            result.failure = whyLockedOut(settings.path, &result.systemText);
            return result;
        default:
            result.failure = Failure::System;
            break;
        }
        result.systemText = port->errorString();
        return result;
    }

    const auto fail = [&](Failure failure) {
        result.failure = failure;
        result.systemText = port->errorString();
        port->close();
        return result;
    };
    if (!port->setBaudRate(settings.baud))
        return fail(Failure::BaudRefused);
    if (const std::optional<LineRefusal> refused = applyLine(*port, settings.line)) {
        fail(Failure::LineRefused);
        result.refused = refused->part;
        result.systemText = refused->systemText;
        return result;
    }
    const int fd = port->handle();
    std::unique_ptr<LineStateSource> lines
        = settings.lineStateSourceFactory ? settings.lineStateSourceFactory(fd) : makeSystemLineStateSource(fd);
    // Under RTS/CTS flow control RTS is the driver's.
    const std::optional<bool> rts = settings.line.flowControl == LineSettings::FlowControl::RtsCts
        ? std::nullopt
        : std::optional<bool>(settings.line.rts);
    if (lines && !lines->setOutputLines(settings.line.dtr, rts)) {
        result.failure = Failure::System;
        result.systemText = qt_error_string();
        port->close();
        return result;
    }

    m_lines = std::move(lines);
    m_last = m_lines ? m_lines->sample() : std::nullopt;
    result.levels = m_last ? levelBits(*m_last) : 0;
    m_pausedSinceLastSample = false;
    m_losing = false;
    m_emptyReads = 0;
    m_pendingReads.clear();
    m_pendingBytes = 0;

    m_port = std::move(port);
    connect(m_port.get(), &QSerialPort::readyRead, this, &PortReader::readAvailable);
    connect(m_port.get(), &QSerialPort::errorOccurred, this, &PortReader::onError);
    if (m_last) {
        // A device without lines (a pseudo-terminal) is not polled at all.
        m_pollTimer = new QTimer(this);
        m_pollTimer->setInterval(ComPort::LinePollInterval);
        connect(m_pollTimer, &QTimer::timeout, this, &PortReader::pollLines);
        m_pollTimer->start();
    }
    // Bytes already waiting are taken now, before the opening is told: a device that hangs up
    // again at once (a re-plugged adapter) would take them with it before a later read. A wait
    // of no time reads what the device holds and tells readAvailable(); the UI side takes
    // nothing meanwhile, so the room left bounds the loop.
    while (m_port && !m_losing && m_queue->room() > 0 && m_port->waitForReadyRead(0)) { }
    readAvailable();
    return result;
}

std::optional<PortReader::LineRefusal> PortReader::applyLine(QSerialPort &port, const LineSettings &line)
{
    using Part = LineSettings::Part;
    const QString noSuchSetting = FixedText::Port::noSuchSetting.toString();
    // Qt would quietly use 8 data bits for a number it does not know.
    if (line.dataBits < 5 || line.dataBits > 8)
        return LineRefusal { Part::DataBits, noSuchSetting };
    if (!port.setDataBits(QSerialPort::DataBits(line.dataBits)))
        return LineRefusal { Part::DataBits, refusalReason(port) };
    static constexpr QSerialPort::Parity parities[] = { QSerialPort::NoParity, QSerialPort::EvenParity,
        QSerialPort::OddParity, QSerialPort::MarkParity, QSerialPort::SpaceParity };
    if (!port.setParity(parities[std::size_t(line.parity)]))
        return LineRefusal { Part::Parity, refusalReason(port) };
    // termios has no 1.5 stop bits, and Qt would quietly use 1.
    if (line.stopBits == LineSettings::StopBits::OneAndHalf)
        return LineRefusal { Part::StopBits, noSuchSetting };
    static constexpr QSerialPort::StopBits stopBits[]
        = { QSerialPort::OneStop, QSerialPort::OneAndHalfStop, QSerialPort::TwoStop };
    if (!port.setStopBits(stopBits[std::size_t(line.stopBits)]))
        return LineRefusal { Part::StopBits, refusalReason(port) };
    static constexpr QSerialPort::FlowControl flows[]
        = { QSerialPort::NoFlowControl, QSerialPort::HardwareControl, QSerialPort::SoftwareControl };
    if (!port.setFlowControl(flows[std::size_t(line.flowControl)]))
        return LineRefusal { Part::FlowControl, refusalReason(port) };
    return std::nullopt;
}

void PortReader::closeLocal()
{
    delete m_pollTimer;
    m_pollTimer = nullptr;
    if (m_port) {
        m_port->disconnect(this);
        if (m_port->isOpen()) {
            m_port->clear(QSerialPort::Input); // what the driver still holds is discarded too
            m_port->close();
        }
        m_port.reset();
    }
    m_lines.reset();
    m_last.reset();
    m_pendingReads.clear();
    m_pendingBytes = 0;
}

void PortReader::resumeLocal()
{
    if (!m_port)
        return;
    // What QSerialPort holds came before anything the driver dropped meanwhile: it goes
    // first, and the sample then tells the loss, after those bytes.
    readAvailable();
    pollLines();
}

void PortReader::noteNewReads()
{
    const qint64 held = m_port->bytesAvailable();
    if (held > m_pendingBytes)
        m_pendingReads.push_back({ held - m_pendingBytes, m_clock() });
    m_pendingBytes = held;
}

std::span<const ComPort::ReadMark> PortReader::takeReadTimes(qint64 count)
{
    m_takenTimes.clear();
    qint64 offset = 0;
    while (offset < count && !m_pendingReads.empty()) {
        PendingRead &read = m_pendingReads.front();
        m_takenTimes.push_back({ qsizetype(offset), read.time });
        const qint64 taken = std::min(read.count, count - offset);
        offset += taken;
        read.count -= taken;
        if (read.count == 0)
            m_pendingReads.pop_front();
    }
    if (offset < count) // never noted: read just now, as far as anyone can tell
        m_takenTimes.push_back({ qsizetype(offset), m_clock() });
    m_pendingBytes = std::max<qint64>(m_pendingBytes - count, 0);
    return m_takenTimes;
}

void PortReader::readAvailable()
{
    m_emptyReads = 0;
    while (m_port && !m_losing) {
        noteNewReads();
        const qint64 available = m_port->bytesAvailable();
        if (available <= 0) {
            // An empty read asks QSerialPort to watch the device again: it stops doing so
            // when its buffer fills, and only a read that finds the buffer empty restarts it.
            char byte = 0;
            if (m_port->read(&byte, 1) == 1) {
                const ComPort::ReadMark now { 0, m_clock() };
                postBytes(QByteArray(1, byte), { &now, 1 });
            }
            return;
        }
        const qsizetype room = m_queue->room();
        if (room <= 0) {
            m_pausedSinceLastSample = true;
            return; // paused: resume() comes when the UI side has consumed
        }
        QByteArray chunk = m_port->read(qMin<qint64>(room, available));
        if (chunk.isEmpty())
            return;
        const std::span<const ComPort::ReadMark> times = takeReadTimes(chunk.size());
        postBytes(std::move(chunk), times);
    }
}

void PortReader::onError(QSerialPort::SerialPortError error)
{
    if (m_losing || !m_port)
        return;
    if (error == QSerialPort::ReadError) {
        // A read that gives nothing: a hang-up, or (rarely) a wake-up with nothing to read.
        // Only the first is a loss; a run of the second is treated as one too.
        if (deviceHungUp(m_port->handle()))
            m_lossReason = FixedText::Port::hungUp.toString();
        else if (++m_emptyReads < MaxEmptyReads)
            return;
        else
            m_lossReason = m_port->errorString();
    } else if (error == QSerialPort::ResourceError) {
        // A hung-up pseudo-terminal may come as a resource error whose text is a stale errno.
        m_lossReason = deviceHungUp(m_port->handle()) ? FixedText::Port::hungUp.toString() : m_port->errorString();
    } else {
        return;
    }
    // QSerialPort keeps failing in a tight loop from here on; stop reading at once and
    // close outside its notification (closing inside it would delete the notifier).
    m_losing = true;
    m_lossSeen = m_clock();
    QMetaObject::invokeMethod(this, &PortReader::dropDevice, Qt::QueuedConnection);
}

void PortReader::dropDevice()
{
    if (!m_port)
        return;
    // Bytes QSerialPort took before the failure are still good, and closing would discard
    // them: they go to the queue even past a full store, which they overfill at most by
    // QSerialPort's buffer, once.
    noteNewReads();
    QByteArray rest = m_port->readAll();
    const std::span<const ComPort::ReadMark> times = takeReadTimes(rest.size());
    postBytes(std::move(rest), times);
    const QString reason = m_lossReason;
    delete m_pollTimer;
    m_pollTimer = nullptr;
    m_port->disconnect(this);
    m_port->close();
    m_port.reset();
    m_lines.reset();
    m_pendingReads.clear();
    m_pendingBytes = 0;
    post(PortEvent::deviceLost(reason, m_lossSeen));
}

void PortReader::pollLines()
{
    if (!m_lines || !m_last || m_losing)
        return;
    std::optional<LineSnapshot> now = m_lines->sample();
    if (!now)
        return;
    const ComPort::ReadTime seen = m_clock();
    const LineSnapshot &before = *m_last;
    quint8 changed = 0;
    if (now->cts != before.cts)
        changed |= Bit::CtsChanged;
    if (now->dsr != before.dsr)
        changed |= Bit::DsrChanged;
    if (now->ri != before.ri)
        changed |= Bit::RingEnded;
    if (now->dcd != before.dcd)
        changed |= Bit::DcdChanged;

    // While the store was full the driver dropped what came after the bytes still waiting
    // in QSerialPort's buffer: the loss is told once those have been taken.
    const bool paused = m_queue->isPaused() || (m_pausedSinceLastSample && m_port && m_port->bytesAvailable() > 0);
    if (now->counters && before.counters) {
        LineSnapshot::Counters &c = *now->counters;
        const LineSnapshot::Counters &b = *before.counters;
        // Transitions catch the pulses that came and went between two samples.
        if (growth(c.cts, b.cts))
            changed |= Bit::CtsChanged;
        if (growth(c.dsr, b.dsr))
            changed |= Bit::DsrChanged;
        if (growth(c.rng, b.rng))
            changed |= Bit::RingEnded;
        if (growth(c.dcd, b.dcd))
            changed |= Bit::DcdChanged;
        using Kind = ComPort::DataLoss::Kind;
        postLoss(Kind::Overrun, growth(c.overrun, b.overrun), seen);
        postLoss(Kind::Framing, growth(c.frame, b.frame), seen);
        postLoss(Kind::Parity, growth(c.parity, b.parity), seen);
        postLoss(Kind::Break, growth(c.brk, b.brk), seen);
        if (paused) {
            // Counted once reading resumes, as what the full store cost.
            c.bufOverrun = b.bufOverrun;
            m_pausedSinceLastSample = true;
        } else {
            postLoss(m_pausedSinceLastSample ? Kind::StoreFull : Kind::BufferOverrun,
                growth(c.bufOverrun, b.bufOverrun), seen);
            m_pausedSinceLastSample = false;
        }
    } else if (paused) {
        m_pausedSinceLastSample = true;
    }
    if (changed)
        post(PortEvent::linesSampled(quint8(levelBits(*now) | changed), seen));
    m_last = now;
}
