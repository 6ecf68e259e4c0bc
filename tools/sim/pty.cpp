#include "pty.h"

#include "stopsignal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// How often to look again while nobody has the slave open (the master reports the hang-up
// at once, so there is nothing to sleep on).
constexpr auto LookAgain = 10ms;

timespec toTimespec(std::chrono::nanoseconds duration)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    return timespec { time_t(seconds.count()), long((duration - seconds).count()) };
}

void sleepFor(std::chrono::nanoseconds duration)
{
    const timespec timeout = toTimespec(duration);
    ::ppoll(nullptr, 0, &timeout, StopSignal::waitMask());
}

QString systemError(const char *what)
{
    return QString::fromLocal8Bit(what) + QStringLiteral(": ")
        + QString::fromStdString(std::generic_category().message(errno));
}

} // namespace

Pty::~Pty()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool Pty::open(QString &error)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) {
        error = systemError("posix_openpt");
        return false;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        error = systemError("grantpt/unlockpt");
        return false;
    }
    std::array<char, 128> name {};
    if (::ptsname_r(m_master, name.data(), name.size()) != 0) {
        error = systemError("ptsname");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name.data());

    // Raw now, before anyone else opens it: the line discipline would otherwise turn CR into
    // LF, act on ^C and ^D and echo everything back. Closing it again leaves the master in
    // the hang-up state that tells us when a reader opens the slave.
    const int slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = systemError(name.data());
        return false;
    }
    termios tio {};
    const bool raw = ::tcgetattr(slave, &tio) == 0 && (::cfmakeraw(&tio), ::tcsetattr(slave, TCSANOW, &tio) == 0);
    if (!raw)
        error = systemError("tcsetattr");
    ::close(slave);
    return raw;
}

int Pty::portNumber() const
{
    const QString prefix = QStringLiteral("/dev/pts/");
    if (!m_slavePath.startsWith(prefix))
        return -1;
    bool ok = false;
    const int index = m_slavePath.mid(prefix.size()).toInt(&ok);
    return ok && index <= 64535 ? 1000 + index : -1;
}

std::optional<short> Pty::pollOnce(short events, std::optional<std::chrono::milliseconds> timeout)
{
    pollfd fd { m_master, short(events | POLLIN), 0 };
    timespec timeoutSpec {};
    if (timeout)
        timeoutSpec = toTimespec(std::max(*timeout, 0ms));
    const int ready = ::ppoll(&fd, 1, timeout ? &timeoutSpec : nullptr, StopSignal::waitMask());
    if (ready < 0)
        return std::nullopt; // a signal: the caller looks at StopSignal
    // POLLHUP is reported whether asked for or not: without it somebody has the slave open.
    if (!(fd.revents & POLLHUP))
        m_readerSeen = true;
    else if (fd.revents & POLLIN)
        fd.revents = short(fd.revents & ~POLLIN); // nothing to read from an empty room
    if (fd.revents & POLLIN)
        drainInput();
    return fd.revents;
}

void Pty::drainInput()
{
    // The program never sends; anything that comes back (an echo it switched on) is dropped so
    // it cannot fill up the master's queue.
    std::array<char, 4096> scratch {};
    while (::read(m_master, scratch.data(), scratch.size()) > 0) { }
}

Pty::Wait Pty::waitForReader(Deadline deadline)
{
    for (;;) {
        if (StopSignal::requested())
            return Wait::Stopped;
        const auto events = pollOnce(0, 0ms);
        if (events && !(*events & POLLHUP))
            return Wait::Ready;
        const auto now = Clock::now();
        if (deadline && now >= *deadline)
            return Wait::TimedOut;
        sleepFor(deadline ? std::min<Clock::duration>(LookAgain, *deadline - now) : LookAgain);
    }
}

Pty::Wait Pty::waitUntil(Deadline deadline)
{
    for (;;) {
        if (StopSignal::requested())
            return Wait::Stopped;
        const auto now = Clock::now();
        if (deadline && now >= *deadline)
            return Wait::TimedOut;
        const auto remaining
            = deadline ? std::optional(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now)) : std::nullopt;
        if (m_readerSeen) {
            const auto events = pollOnce(0, remaining);
            if (events && (*events & POLLHUP))
                return Wait::ReaderLeft;
        } else if (const auto events = pollOnce(0, 0ms); events && (*events & POLLHUP)) {
            sleepFor(remaining ? std::min<Clock::duration>(LookAgain, *remaining) : LookAgain);
        }
    }
}

Pty::Wait Pty::write(QByteArrayView bytes, qsizetype *written)
{
    qsizetype done = 0;
    const auto result = [&](Wait wait) {
        if (written)
            *written = done;
        return wait;
    };
    while (done < bytes.size()) {
        if (StopSignal::requested())
            return result(Wait::Stopped);
        const ssize_t n = ::write(m_master, bytes.data() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return result(Wait::ReaderLeft); // the pair is broken: nobody can read any more
        // The slave's input queue is full: wait until the reader takes some.
        const auto events = pollOnce(POLLOUT, m_readerSeen ? std::nullopt : std::optional(0ms));
        if (events && (*events & POLLHUP)) {
            if (m_readerSeen)
                return result(Wait::ReaderLeft);
            sleepFor(LookAgain);
        }
    }
    return result(Wait::Ready);
}
