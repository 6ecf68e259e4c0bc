#include "stopsignal.h"

#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <array>

namespace {

constexpr std::array StopSignals { SIGTERM, SIGINT, SIGHUP };

volatile std::sig_atomic_t g_stop = 0;
sigset_t g_waitMask;

void onStopSignal(int /*signal*/)
{
    g_stop = 1;
}

} // namespace

void StopSignal::install()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigset_t stopSet;
    sigemptyset(&stopSet);
    for (const int signal : StopSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&stopSet, signal);
    }
    // Per thread: Qt may have started threads, where sigprocmask is unspecified.
    pthread_sigmask(SIG_BLOCK, &stopSet, &g_waitMask);
    for (const int signal : StopSignals)
        sigdelset(&g_waitMask, signal);
#if defined(__linux__)
    // A demo script that starts us in the background and ends without killing us (or only
    // kills the subshell around us) must not leave a simulator waiting for readers forever.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        g_stop = 1;
#endif
}

bool StopSignal::requested()
{
    return g_stop != 0;
}

const sigset_t *StopSignal::waitMask()
{
    return &g_waitMask;
}
