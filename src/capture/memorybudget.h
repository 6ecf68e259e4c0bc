#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

class SpillableRows;
class SpillFolder;

// How much memory the rows of every log may take together. Beyond the limit the stores move
// their oldest rows to files of their own in a private folder under folderRoot (made at the
// first move, removed with the budget). The budget sees a store only as SpillableRows: how
// much could move, and moving the oldest. When the disk refuses, rows stay in memory: the
// failure is told once and moving is tried again a minute later. Rows that cannot be read
// back are told once too, from the event loop.
class MemoryBudget : public QObject
{
    Q_OBJECT

public:
    // Room for several million rows in memory, small beside the memory of any machine that
    // runs a desktop; a long capture at full rate goes to disk at the speed it arrives.
    static constexpr qsizetype DefaultLimit = qsizetype(256) * 1024 * 1024;

    // Removes what crashed runs left under folderRoot.
    MemoryBudget(qsizetype limit, QString folderRoot, QObject *parent = nullptr);
    // <the user's cache folder>/rows; empty where the system has no cache folder.
    static QString defaultFolderRoot();
    ~MemoryBudget() override;
    Q_DISABLE_COPY_MOVE(MemoryBudget)

    qsizetype limit() const { return m_limit; }
    // How long moving to disk rests after a failure; a minute unless set.
    void setRetryInterval(std::chrono::milliseconds interval) { m_retryInterval = interval; }
    QString folderRoot() const { return m_folderRoot; }
    // The session folder, empty until the first page moved.
    QString folderPath() const;
    // Bytes of pages in memory and on file, over every store of this budget.
    qsizetype residentBytes() const { return m_resident; }
    qsizetype filedBytes() const { return m_filed; }

    // For the stores. Each is added as it is made and removed before it goes; stores added
    // first are asked first, as they hold the oldest rows.
    void addStore(SpillableRows &store);
    void removeStore(SpillableRows &store);
    // A store took `bytes` more memory. Over the limit the oldest rows move to disk, at most
    // a few times `bytes` per call, so a backlog drains in steps.
    void grew(qsizetype bytes);
    // A store let go of rows: `resident` bytes of memory and `filed` bytes on disk.
    void released(qsizetype resident, qsizetype filed);
    // A store could not read rows back. Only the first message is told, from the event loop:
    // views read rows while they paint.
    void readFailed(const QString &message);

signals:
    // Rows could not be written to or read from disk; message says where and why.
    void storageFailed(const QString &message);

private:
    // How many times what a store took may move to disk at one call of grew().
    static constexpr int StepsPerGrowth = 8;

    void keepWithinLimit(qsizetype step);
    bool makeFolder();
    void writeFailed(const QString &message);

    const qsizetype m_limit;
    const QString m_folderRoot;
    std::unique_ptr<SpillFolder> m_folder;
    std::vector<SpillableRows *> m_stores;
    qsizetype m_resident = 0;
    qsizetype m_filed = 0;
    std::chrono::milliseconds m_retryInterval { std::chrono::minutes(1) };
    QDeadlineTimer m_pausedUntil; // moving to disk is off until then after a failure
    bool m_failing = false; // told of the current streak of write failures
    bool m_readFailed = false; // told that a page could not be read back
};
