/*
 * Starts this executable again as a child that feeds a generated stream into a pseudo-terminal's
 * master, and measures the child's CPU time. The constructor hands over the descriptors at fixed
 * numbers and blocks until the child reports its stream built; start() then releases it with one
 * byte. runRole() is the child's half of that handshake. finished() polls through reap(), which
 * records the result once, and the destructor kills a child still running.
 */
#include "processwriter.h"

#include "procstat.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Where the child finds its descriptors.
constexpr int ChildMaster = 3;
constexpr int ChildReady = 4;
constexpr int ChildGo = 5;
constexpr char RolePrefix[] = "--writer=";

bool waitReadable(int fd, int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

QString ProcessWriter::roleArgument(StreamGenerator::Kind kind, qsizetype bytes)
{
    return QLatin1String(RolePrefix)
        + (kind == StreamGenerator::Kind::Text ? QLatin1String("text:") : QLatin1String("binary:"))
        + QString::number(bytes);
}

int ProcessWriter::runRole(int argc, char *argv[])
{
    if (argc != 2 || std::strncmp(argv[1], RolePrefix, sizeof RolePrefix - 1) != 0)
        return -1;
    // sizeof counts the terminating null, so 9 characters are skipped: "--writer=text:4096" leaves
    // "text:4096".
    const QByteArray role(argv[1] + sizeof RolePrefix - 1);
    const qsizetype colon = role.indexOf(':');
    const QByteArray kindName = role.left(colon);
    const qsizetype bytes = role.mid(colon + 1).toLongLong();
    if (colon < 0 || bytes <= 0 || (kindName != "text" && kindName != "binary"))
        return 2;
    const QByteArray stream
        = wholeRowsStream(kindName == "text" ? StreamGenerator::Kind::Text : StreamGenerator::Kind::Binary, bytes);
    char byte = 'r';
    // If the parent goes away during this wait, read() returns 0 and the child exits with 3
    // instead of blocking for good.
    if (::write(ChildReady, &byte, 1) != 1 || ::read(ChildGo, &byte, 1) != 1)
        return 3;
    return writeInChunks(ChildMaster, stream) ? 0 : 1;
}

ProcessWriter::ProcessWriter(int masterFd, StreamGenerator::Kind kind, qsizetype bytes)
{
    std::array<int, 2> ready {};
    std::array<int, 2> go {};
    // Close-on-exec keeps the parent's pipe ends out of the child; the copies dup2() makes do not
    // carry the flag and survive.
    if (::pipe2(ready.data(), O_CLOEXEC) != 0 || ::pipe2(go.data(), O_CLOEXEC) != 0)
        qFatal("bench: no pipe for the writer process");
    // Moved out of the way first, so no dup2() below overwrites another's source.
    const int master = ::fcntl(masterFd, F_DUPFD_CLOEXEC, 100);
    const int readyEnd = ::fcntl(ready[1], F_DUPFD_CLOEXEC, 100);
    const int goEnd = ::fcntl(go[0], F_DUPFD_CLOEXEC, 100);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, master, ChildMaster);
    posix_spawn_file_actions_adddup2(&actions, readyEnd, ChildReady);
    posix_spawn_file_actions_adddup2(&actions, goEnd, ChildGo);
    const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    QByteArray role = roleArgument(kind, bytes).toLatin1();
    std::array<char *, 3> argv { const_cast<char *>(program.constData()), role.data(), nullptr };
    const int spawned = ::posix_spawn(&m_pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end of the ready pipe, a child that died early would not show
    // as end of file below.
    for (const int fd : { master, readyEnd, goEnd, ready[1], go[0] })
        ::close(fd);
    m_ready = ready[0];
    m_go = go[1];
    if (spawned != 0)
        qFatal("bench: cannot start the writer process: %s", qPrintable(qt_error_string(spawned)));
    char byte = 0;
    if (!waitReadable(m_ready, 300000) || ::read(m_ready, &byte, 1) != 1)
        qFatal("bench: the writer process never became ready");
}

ProcessWriter::~ProcessWriter()
{
    // Once reaped, the pid may belong to another process, so it is signalled only before that. The
    // blocking wait leaves no zombie.
    if (!m_exited && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        reap(0);
    }
    ::close(m_ready);
    ::close(m_go);
}

void ProcessWriter::start()
{
    // The child is blocked on its go byte by now, its stream built.
    m_cpuBeforeStart = std::max(0.0, ProcStat::processCpuSeconds(m_pid));
    const char byte = 'g';
    if (::write(m_go, &byte, 1) != 1)
        qFatal("bench: cannot start the writer process");
}

void ProcessWriter::reap(int options) const
{
    int status = 0;
    rusage usage {};
    pid_t done = 0;
    do
        done = ::wait4(m_pid, &status, options, &usage);
    while (done < 0 && errno == EINTR);
    // With WNOHANG a running child gives 0, and nothing is recorded yet.
    if (done != m_pid)
        return;
    m_exited = true;
    m_failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    // wait4() reports the child's whole life: 1.5 s in all with 0.6 s before start() leaves 0.9 s.
    m_cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6 - m_cpuBeforeStart;
}

bool ProcessWriter::finished() const
{
    if (!m_exited)
        reap(WNOHANG);
    return m_exited;
}

bool ProcessWriter::failed() const
{
    // False while the child still runs; finished() must come first because it sets m_failed.
    return finished() && m_failed;
}
