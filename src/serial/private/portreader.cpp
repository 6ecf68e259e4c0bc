/*
 * Sends close and resume to the NetworkReader while m_network is set, otherwise to the local
 * device code. The NetworkReader shares this reader's queue and notify callback. Events posted
 * here are queued first, and the UI side is notified only when the queue asks for it.
 */
#include "portreader.h"

#include "networkreader.h"
#include "portevent.h"
#include "portqueue.h"

#include <chrono>

PortReader::PortReader(std::shared_ptr<PortQueue> queue, std::function<void()> notify)
    : m_queue(std::move(queue))
    , m_notify(std::move(notify))
{ }

PortReader::OpenResult PortReader::openDevice(const Settings &settings)
{
    return openLocal(settings);
}

void PortReader::connectNetwork(const Settings &settings)
{
    // Has to precede the next two lines: NetworkReader is handed m_clock, and the outcome is
    // stamped with it.
    useClock(settings.readClock);
    m_network = std::make_unique<NetworkReader>(m_queue, m_notify, m_clock);
    m_network->open(settings, [this](const OpenResult &result) { post(PortEvent::opened(result, m_clock())); });
}

void PortReader::closeDevice()
{
    if (m_network) {
        m_network->close();
        m_network.reset();
        return;
    }
    closeLocal();
}

void PortReader::resume()
{
    if (m_network)
        m_network->resume();
    else
        resumeLocal();
}

void PortReader::useClock(const ComPort::ReadClock &clock)
{
    m_clock = clock ? clock : ComPort::ReadClock([] { return std::chrono::system_clock::now(); });
}

void PortReader::post(PortEvent &&event)
{
    // Of two events appended in a row to an untold queue, only the first returns true, so m_notify
    // runs once.
    if (m_queue->append(std::move(event)))
        m_notify();
}

void PortReader::postBytes(QByteArray bytes, std::span<const ComPort::ReadMark> marks)
{
    if (m_queue->appendBytes(std::move(bytes), marks))
        m_notify();
}

void PortReader::postLoss(ComPort::DataLoss::Kind kind, quint64 count, ComPort::ReadTime seen)
{
    if (count > 0)
        post(PortEvent::lossSeen({ kind, count }, seen));
}
