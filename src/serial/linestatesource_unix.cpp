/*
 * Reads and drives the modem lines of a device through ioctl calls on a descriptor that is used
 * but not closed here. Sampling yields the current levels plus the driver's totals where it has
 * them; setting DTR and RTS first asks whether the device has lines at all. The hang-up check
 * stands apart and uses poll.
 */
#include "linestatesource.h"

#include <cerrno>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>

namespace {

class UnixLineStateSource final : public LineStateSource
{
public:
    explicit UnixLineStateSource(int fd)
        : m_fd(fd)
    { }

    std::optional<LineSnapshot> sample() override
    {
        int bits = 0;
        // Pseudo-terminals answer ENOTTY/EINVAL; any other failure is left to the
        // read side, which sees a device that went away.
        if (::ioctl(m_fd, TIOCMGET, &bits) != 0)
            return std::nullopt;
        LineSnapshot snapshot;
        snapshot.cts = bits & TIOCM_CTS;
        snapshot.dsr = bits & TIOCM_DSR;
        snapshot.ri = bits & TIOCM_RNG;
        snapshot.dcd = bits & TIOCM_CAR;
        if (m_hasCounters) {
            serial_icounter_struct icount {};
            if (::ioctl(m_fd, TIOCGICOUNT, &icount) == 0) {
                // From a temporary: clang cannot default-emplace a nested type with member initialisers.
                auto &c = snapshot.counters.emplace(LineSnapshot::Counters {});
                // Going through unsigned keeps a total past the int range positive: -2147483648
                // becomes 2147483648 instead of being sign-extended to nearly 2^64.
                c.cts = quint64(unsigned(icount.cts));
                c.dsr = quint64(unsigned(icount.dsr));
                c.rng = quint64(unsigned(icount.rng));
                c.dcd = quint64(unsigned(icount.dcd));
                c.overrun = quint64(unsigned(icount.overrun));
                c.bufOverrun = quint64(unsigned(icount.buf_overrun));
                c.frame = quint64(unsigned(icount.frame));
                c.parity = quint64(unsigned(icount.parity));
                c.brk = quint64(unsigned(icount.brk));
            } else if (errno == ENOTTY || errno == EINVAL) {
                // Later samples then skip this call. Any other failure leaves the flag set, so
                // only this sample lacks totals.
                m_hasCounters = false; // this driver keeps none: compare levels
            }
        }
        return snapshot;
    }

    bool setOutputLines(bool dtr, std::optional<bool> rts) override
    {
        if (!deviceHasModemLines(m_fd))
            return true;
        // Each line goes into one of two masks: dtr true with rts false gives raise = DTR and
        // lower = RTS. Without an rts value RTS is in neither and stays untouched.
        int raise = dtr ? TIOCM_DTR : 0;
        int lower = dtr ? 0 : TIOCM_DTR;
        if (rts)
            (*rts ? raise : lower) |= TIOCM_RTS;
        return (raise == 0 || ::ioctl(m_fd, TIOCMBIS, &raise) == 0)
            && (lower == 0 || ::ioctl(m_fd, TIOCMBIC, &lower) == 0);
    }

private:
    int m_fd;
    bool m_hasCounters = true;
};

} // namespace

std::unique_ptr<LineStateSource> makeSystemLineStateSource(int fd)
{
    return std::make_unique<UnixLineStateSource>(fd);
}

bool deviceHasModemLines(int fd)
{
    int bits = 0;
    // Only the two "no such lines" errors give false; after another failure setOutputLines() still
    // tries, and reports the refusal.
    return ::ioctl(fd, TIOCMGET, &bits) == 0 || (errno != ENOTTY && errno != EINVAL);
}

bool deviceHungUp(int fd)
{
    // The zero timeout makes this return at once. Waiting data also makes poll return 1, so
    // revents decides.
    pollfd watched { fd, POLLIN, 0 };
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL));
}
