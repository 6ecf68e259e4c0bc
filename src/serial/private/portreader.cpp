#include "portreader.h"

#include "portqueue.h"

#include <chrono>

PortReader::PortReader(std::shared_ptr<PortQueue> queue, std::function<void()> notify)
    : m_queue(std::move(queue))
    , m_notify(std::move(notify))
{ }

void PortReader::useClock(const ComPort::ReadClock &clock)
{
    m_clock = clock ? clock : ComPort::ReadClock([] { return std::chrono::system_clock::now(); });
}

void PortReader::post(PortEvent &&event)
{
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
