#include "portreader.h"

#include "portqueue.h"

PortReader::PortReader(std::shared_ptr<PortQueue> queue, std::function<void()> notify)
    : m_queue(std::move(queue))
    , m_notify(std::move(notify))
{ }

void PortReader::post(PortEvent &&event)
{
    if (m_queue->append(std::move(event)))
        m_notify();
}

void PortReader::postLoss(ComPort::DataLoss::Kind kind, quint64 count)
{
    if (count > 0)
        post({ PortEvent::Kind::Loss, {}, 0, { kind, count }, {} });
}
