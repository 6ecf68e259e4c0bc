#pragma once

#include "linestatesource.h"

#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <memory>
#include <optional>

// Modem lines the machine cannot give us: the test sets levels and driver counters, the
// port's reader thread samples them. Shared between the test and the source the port
// creates, so it survives the port's close and re-open.
class FakeLines
{
public:
    void set(const LineSnapshot &snapshot)
    {
        const QMutexLocker lock(&m_mutex);
        m_snapshot = snapshot;
    }
    template <typename Change> void change(Change &&change)
    {
        const QMutexLocker lock(&m_mutex);
        change(m_snapshot);
    }
    LineSnapshot get() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_snapshot;
    }
    // DTR and RTS as the port last set them; RTS nothing when left to the driver.
    struct Outputs
    {
        int settings = 0; // how often the port set them
        bool dtr = false;
        std::optional<bool> rts;
    };
    Outputs outputs() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_outputs;
    }
    // Makes the next settings fail, as a device that refuses them.
    void refuseOutputs(bool refuse)
    {
        const QMutexLocker lock(&m_mutex);
        m_refuseOutputs = refuse;
    }

    // A factory for ComPort::setLineStateSourceFactory reading from `lines`.
    static auto factory(const std::shared_ptr<FakeLines> &lines)
    {
        return [lines](int) -> std::unique_ptr<LineStateSource> { return std::make_unique<Source>(lines); };
    }

private:
    class Source final : public LineStateSource
    {
    public:
        explicit Source(std::shared_ptr<FakeLines> lines)
            : m_lines(std::move(lines))
        { }
        std::optional<LineSnapshot> sample() override { return m_lines->get(); }
        bool setOutputLines(bool dtr, std::optional<bool> rts) override
        {
            const QMutexLocker lock(&m_lines->m_mutex);
            if (m_lines->m_refuseOutputs) {
                errno = EIO;
                return false;
            }
            m_lines->m_outputs = { m_lines->m_outputs.settings + 1, dtr, rts };
            return true;
        }

    private:
        std::shared_ptr<FakeLines> m_lines;
    };

    mutable QMutex m_mutex;
    LineSnapshot m_snapshot;
    Outputs m_outputs;
    bool m_refuseOutputs = false;
};
