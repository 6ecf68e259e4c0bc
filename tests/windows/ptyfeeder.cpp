// The far end of the serial devices the Windows test reads under Wine: opens pseudo-terminal
// pairs, prints each slave's path on a line of its own, then does what the test asks through
// numbered files in a shared folder (Wine reaches it as Z:\...), because the test cannot call
// into this side directly.
//
//   request.N  "send <pty> <count> <seed>"  writes <count> bytes of the stream <seed> (0: the
//                                            byte values 0, 1, ... 255, 0, ...)
//              "hangup <pty>"                closes that pair's master: the reader sees a hang-up
//              "quit"
//   done.N     written when request N is finished
//
// Host code, built with the host compiler by run.sh. Leaves on its own after two minutes
// without requests so that it can never outlive the test for long.
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The same stream as the test's: a ramp for seed 0, else a linear congruential generator's
// top byte, so that bytes out of order or lost are seen.
class Stream
{
public:
    explicit Stream(std::uint32_t seed)
        : m_seed(seed)
        , m_state(seed)
    { }
    std::uint8_t next()
    {
        if (m_seed == 0)
            return std::uint8_t(m_count++);
        m_state = m_state * 1664525u + 1013904223u;
        return std::uint8_t(m_state >> 24);
    }

private:
    std::uint32_t m_seed;
    std::uint32_t m_state;
    std::uint32_t m_count = 0;
};

struct Pair
{
    int master = -1;
    std::string slave;
};

bool openPair(Pair &pair)
{
    pair.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pair.master < 0 || ::grantpt(pair.master) != 0 || ::unlockpt(pair.master) != 0)
        return false;
    std::array<char, 128> name {};
    if (::ptsname_r(pair.master, name.data(), name.size()) != 0)
        return false;
    pair.slave = name.data();
    // Raw before the reader comes, so no byte is changed or echoed; the setting stays with
    // the pair while the master is open.
    const int slave = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return false;
    termios tio {};
    const bool raw = ::tcgetattr(slave, &tio) == 0 && (::cfmakeraw(&tio), ::tcsetattr(slave, TCSANOW, &tio) == 0);
    ::close(slave);
    return raw;
}

bool writeAll(int fd, const std::vector<std::uint8_t> &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += std::size_t(n);
        else if (n < 0 && errno != EINTR)
            return false;
    }
    return true;
}

bool exists(const std::string &path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

void finish(const std::string &folder, int number, const std::string &answer)
{
    const std::string path = folder + "/done." + std::to_string(number);
    {
        std::ofstream out(path + ".tmp");
        out << answer << '\n';
    }
    std::rename((path + ".tmp").c_str(), path.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <pairs>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<Pair> pairs(std::size_t(std::atoi(argv[2])));
    for (Pair &pair : pairs) {
        if (!openPair(pair)) {
            std::fprintf(stderr, "ptyfeeder: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
            return 1;
        }
        std::printf("%s\n", pair.slave.c_str());
    }
    std::fflush(stdout);

    auto idleSince = std::chrono::steady_clock::now();
    for (int number = 1;;) {
        const std::string request = folder + "/request." + std::to_string(number);
        if (!exists(request)) {
            if (std::chrono::steady_clock::now() - idleSince > 120s)
                return 1;
            std::this_thread::sleep_for(5ms);
            continue;
        }
        std::ifstream in(request);
        std::string line;
        std::getline(in, line);
        std::istringstream words(line);
        std::string verb;
        std::size_t index = 0;
        words >> verb >> index;
        std::string answer = "ok";
        if (verb == "quit") {
            finish(folder, number, answer);
            return 0;
        }
        if (index >= pairs.size() || pairs[index].master < 0) {
            answer = "no such pair";
        } else if (verb == "send") {
            std::size_t count = 0;
            std::uint32_t seed = 0;
            words >> count >> seed;
            Stream stream(seed);
            std::vector<std::uint8_t> bytes(count);
            for (std::uint8_t &byte : bytes)
                byte = stream.next();
            if (!writeAll(pairs[index].master, bytes))
                answer = std::string("write failed: ") + std::strerror(errno);
        } else if (verb == "hangup") {
            ::close(pairs[index].master);
            pairs[index].master = -1;
        } else {
            answer = "unknown request";
        }
        finish(folder, number, answer);
        ++number;
        idleSince = std::chrono::steady_clock::now();
    }
}
