/*
 * Turns the kernel's text files under /proc into numbers: CPU seconds, context switches, read
 * counts and thread ids. Each call reads afresh and keeps nothing, so the cost of a run is the
 * difference of two readings. Process and thread CPU times go through cpuSecondsOf(), which gives
 * -1 for an unreadable or short file, while the read and switch counters stay 0.
 */
#include "procstat.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <algorithm>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// utime and stime of a stat file: fields 14 and 15, counted after the name in parentheses
// (which may hold spaces itself).
double cpuSecondsOf(const QString &statPath)
{
    const QByteArray stat = readAll(statPath);
    // The last parenthesis, since the name may contain one too.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
    // fields[0] is field 3 (state).
    if (fields.size() < 13)
        return -1;
    // Field n sits at index n - 3, so 14 and 15 are at 11 and 12. At 100 ticks per second, 150 +
    // 50 ticks give 2.0 s.
    const auto ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

QString taskPath(qint64 tid, const char *file)
{
    return QStringLiteral("/proc/self/task/%1/%2").arg(tid).arg(QLatin1String(file));
}

} // namespace

namespace ProcStat {

double processCpuSeconds(qint64 pid)
{
    return cpuSecondsOf(QStringLiteral("/proc/%1/stat").arg(pid));
}

double threadCpuSeconds(qint64 tid)
{
    return cpuSecondsOf(taskPath(tid, "stat"));
}

qint64 threadNamed(const char *name)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        // comm ends with a line feed, hence trimmed(). The kernel keeps only 15 characters of a
        // thread's name, so a longer argument finds nothing; among equal names the first listed
        // wins.
        if (readAll(taskPath(task.toLongLong(), "comm")).trimmed() == name)
            return task.toLongLong();
    }
    return -1;
}

Reads threadReads(qint64 tid)
{
    Reads reads;
    const QList<QByteArray> lines = readAll(taskPath(tid, "io")).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("rchar: "))
            reads.bytes = line.mid(7).toLongLong();
        else if (line.startsWith("syscr: "))
            reads.calls = line.mid(7).toLongLong();
    }
    return reads;
}

Switches threadSwitches(qint64 tid)
{
    return switchesIn(QStringLiteral("/proc/self/task/%1").arg(tid));
}

double cpuSecondsIn(const QString &folder)
{
    return cpuSecondsOf(folder + QStringLiteral("/stat"));
}

Switches switchesIn(const QString &folder)
{
    Switches switches;
    const QList<QByteArray> lines = readAll(folder + QStringLiteral("/status")).split('\n');
    for (const QByteArray &line : lines) {
        // startsWith() keeps this from matching the nonvoluntary line, which contains the same
        // words. 24 and 27 are the label lengths.
        if (line.startsWith("voluntary_ctxt_switches:"))
            switches.voluntary = line.mid(24).trimmed().toLongLong();
        else if (line.startsWith("nonvoluntary_ctxt_switches:"))
            switches.forced = line.mid(27).trimmed().toLongLong();
    }
    return switches;
}

qint64 currentThread()
{
    // The kernel's id, as used in /proc/self/task, not the pthread handle.
    return ::gettid();
}

MachineTimes machineTimes()
{
    // "cpu  user nice system idle iowait irq softirq steal ...", in clock ticks.
    const QByteArray stat = readAll(QStringLiteral("/proc/stat"));
    // simplified() folds the two spaces after "cpu", which would otherwise shift every field by
    // one.
    const QList<QByteArray> fields = stat.left(stat.indexOf('\n')).simplified().split(' ');
    if (fields.size() < 9 || fields[0] != "cpu")
        return {};
    const double tick = 1.0 / double(::sysconf(_SC_CLK_TCK));
    double all = 0;
    // Stops at steal: the guest times after it are already counted in user and nice.
    for (qsizetype i = 1; i <= 8; ++i)
        all += double(fields[i].toLongLong());
    const auto waiting = double(fields[4].toLongLong() + fields[5].toLongLong());
    return { (all - waiting) * tick, all * tick };
}

double busyShare(const MachineTimes &before, const MachineTimes &after)
{
    // Growth from 10 busy of 100 to 40 of 200 gives 0.3. Without growth in all, the result is 0
    // rather than a division by zero.
    return after.all > before.all ? (after.busy - before.busy) / (after.all - before.all) : 0.0;
}

double kernelWorkerCpuSeconds()
{
    double seconds = 0;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : processes) {
        bool number = false;
        pid.toLongLong(&number);
        // /proc also lists folders that are no processes, such as "sys".
        if (!number || !readAll(QStringLiteral("/proc/%1/comm").arg(pid)).startsWith("kworker"))
            continue;
        // A worker that ended since the listing gives -1, which must not be subtracted from the
        // sum.
        seconds += std::max(0.0, cpuSecondsOf(QStringLiteral("/proc/%1/stat").arg(pid)));
    }
    return seconds;
}

} // namespace ProcStat
