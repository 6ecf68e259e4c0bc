#pragma once

#include <QString>
#include <QtGlobal>

// Figures the kernel keeps about processes and threads (/proc): where the time of a run
// went, without a profiler.
namespace ProcStat {

// User plus system CPU time of a process, or of a thread of this process; -1 when unknown.
double processCpuSeconds(qint64 pid);
double threadCpuSeconds(qint64 tid);
// A thread of this process by its name; -1 when there is none.
qint64 threadNamed(const char *name);

// What a thread of this process has read through system calls: bytes and calls.
struct Reads
{
    qint64 bytes = 0;
    qint64 calls = 0;
};
Reads threadReads(qint64 tid);

// How often a thread of this process gave up the processor: to wait (voluntary, a sleep and
// a wake-up each) or because the scheduler took it away.
struct Switches
{
    qint64 voluntary = 0;
    qint64 forced = 0;
};
Switches threadSwitches(qint64 tid);
// This thread's id.
qint64 currentThread();
// The same figures of any process's thread, by its folder ("/proc/<pid>/task/<tid>"), or of
// a whole process by "/proc/<pid>".
double cpuSecondsIn(const QString &folder);
Switches switchesIn(const QString &folder);

// The whole machine's CPU time since boot, over all its processors, in seconds: busy (not
// idle, not waiting for I/O) and in all. Their growth over a run says how much of the machine
// the run kept busy, whoever that was.
struct MachineTimes
{
    double busy = 0;
    double all = 0;
};
MachineTimes machineTimes();
// The share of all processors' time that was busy between two readings, 0 to 1.
double busyShare(const MachineTimes &before, const MachineTimes &after);
// CPU time of the kernel's worker threads (kworker/...), whose work a pseudo-terminal's
// hand-over from its writer to its reader is: counted nowhere else.
double kernelWorkerCpuSeconds();

} // namespace ProcStat
