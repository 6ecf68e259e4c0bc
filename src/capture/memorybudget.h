#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

class PageStore;
class QFile;
class SpillFolder;

// How much memory the rows of every log may take together. Beyond the limit the oldest pages
// move to files in a private folder under folderRoot (made at the first move, removed with
// the budget); reading them back goes through a cache of a few pages. When the disk refuses,
// rows stay in memory: the failure is told once and moving is tried again a minute later.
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

signals:
    // Pages could not be written to or read from disk; message says where and why.
    void storageFailed(const QString &message);

private:
    friend class PageStore;
    static constexpr int CachedPages = 16;
    static constexpr int MovesPerPageAdded = 8;

    void add(PageStore &store);
    void remove(PageStore &store);
    void pageAdded();
    void pagesDropped(const PageStore &store, qsizetype resident, qsizetype filed);
    const char *cachedPage(const PageStore &store, qsizetype index);
    std::unique_ptr<QFile> newFile(QString *error);
    void keepWithinLimit();
    void writeFailed(const QString &message);

    struct CacheSlot
    {
        const PageStore *store = nullptr;
        qsizetype index = -1;
        quint64 lastUse = 0;
        std::unique_ptr<char[]> bytes;
    };

    const qsizetype m_limit;
    const QString m_folderRoot;
    std::unique_ptr<SpillFolder> m_folder;
    std::vector<PageStore *> m_stores;
    qsizetype m_resident = 0;
    qsizetype m_filed = 0;
    std::array<CacheSlot, CachedPages> m_cache;
    quint64 m_uses = 0;
    quint64 m_fileNumber = 0;
    std::chrono::milliseconds m_retryInterval { std::chrono::minutes(1) };
    QDeadlineTimer m_pausedUntil; // moving to disk is off until then after a failure
    bool m_failing = false; // told of the current streak of write failures
    bool m_readFailed = false; // told that a page could not be read back
};
