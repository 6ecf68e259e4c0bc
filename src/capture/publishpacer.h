#pragma once

#include <chrono>
#include <optional>

// When the view hears of new rows. Each announcement costs a layout and a repaint, so rows
// are gathered; but a burst that has ended is shown at once, not at the next tick of a
// fixed clock (which left the end of every burst up to a whole interval behind). Rows are
// announced when the first of them has waited MaxWait, or when nothing has changed for
// Quiet and at least MinGap has passed since the last announcement. So a continuous stream
// is announced every MaxWait, the end of a burst within Quiet (or MinGap after the last
// announcement), and the view is never told more than once per MinGap. While the source
// says more is coming (a port that takes a stream's bytes once a frame), a quiet moment is
// no end of a burst: the stream is announced every MaxWait.
class PublishPacer
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds MaxWait { 30 };
    static constexpr std::chrono::milliseconds Quiet { 3 };
    static constexpr std::chrono::milliseconds MinGap { 16 }; // a frame at 60 Hz

    void rowsChanged(Clock::time_point now);
    void published(Clock::time_point now);
    // When the changes should be announced; none while nothing is waiting.
    std::optional<Clock::time_point> due(bool moreComing = false) const;

private:
    std::optional<Clock::time_point> m_firstChange; // of those not announced yet
    Clock::time_point m_lastChange;
    std::optional<Clock::time_point> m_lastPublished;
};
