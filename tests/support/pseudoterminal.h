#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// A pseudo-terminal pair for tests: the slave side is what the program opens as its
// serial port, the master side is the test's end of the cable. The master is opened
// non-blocking; write() keeps retrying until every byte is written or the timeout passes.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    // The number after /dev/pts/, or -1.
    int slaveIndex() const;

    // Writes everything, waiting while the slave's input queue is full.
    bool write(const QByteArray &bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Closes the master side: the slave sees a hang-up.
    void closeMaster();
    int masterFd() const { return m_master; }

private:
    int m_master = -1;
    QString m_slavePath;
};
