#pragma once

#include "pipelinerig.h"
#include "streamgenerator.h"

#include <QString>

#include <sys/types.h>

// The writer as a process of its own (this executable started again in its writer role):
// the pseudo-terminal is then fed as a device's driver feeds it, by someone else whom the
// scheduler runs beside the window, not by a thread of the window's own process.
// The child builds the stream first and writes only after start().
class ProcessWriter : public StreamWriter
{
public:
    // The argument that puts this executable into the writer role, and what it writes:
    // wholeRowsStream(kind, bytes).
    static QString roleArgument(StreamGenerator::Kind kind, qsizetype bytes);
    // In main(), before anything else: runs the writer role when asked for; returns its exit
    // status, or -1 when this is no writer.
    static int runRole(int argc, char *argv[]);

    ProcessWriter(int masterFd, StreamGenerator::Kind kind, qsizetype bytes);
    ~ProcessWriter() override;

    void start() override;
    bool finished() const override;
    bool failed() const override;
    // CPU time the writer used from start() on, once it finished: building the stream
    // beforehand costs about as much as writing it and is no part of the capture.
    double cpuSeconds() const { return m_cpuSeconds; }

private:
    void reap(int options) const;

    pid_t m_pid = -1;
    int m_ready = -1; // the child says it is ready here
    int m_go = -1; // and waits for a byte here
    mutable bool m_exited = false;
    mutable bool m_failed = false;
    double m_cpuBeforeStart = 0;
    mutable double m_cpuSeconds = 0;
};
