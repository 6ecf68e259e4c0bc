#include "memorybudget.h"
#include "fixedtexts.h"

#include "pagestore.h"
#include "spillfolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>

MemoryBudget::MemoryBudget(qsizetype limit, QString folderRoot, QObject *parent)
    : QObject(parent)
    , m_limit(limit)
    , m_folderRoot(std::move(folderRoot))
{
    // What a crashed run left behind goes at the next start.
    SpillFolder::removeLeftovers(m_folderRoot);
}

// Every store holds the budget, so none is left when it goes.
MemoryBudget::~MemoryBudget() = default;

QString MemoryBudget::defaultFolderRoot()
{
    // No cache folder: no root, so rows stay in memory (never a shared folder such as /tmp).
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("rows"));
}

QString MemoryBudget::folderPath() const
{
    return m_folder ? m_folder->path() : QString();
}

void MemoryBudget::add(PageStore &store)
{
    m_stores.push_back(&store);
}

void MemoryBudget::remove(PageStore &store)
{
    m_stores.erase(std::remove(m_stores.begin(), m_stores.end(), &store), m_stores.end());
}

void MemoryBudget::pageAdded()
{
    m_resident += PageStore::PageSize;
    if (m_resident > m_limit)
        keepWithinLimit();
}

void MemoryBudget::pagesDropped(const PageStore &store, qsizetype resident, qsizetype filed)
{
    m_resident -= resident * PageStore::PageSize;
    m_filed -= filed * PageStore::PageSize;
    for (CacheSlot &slot : m_cache) {
        if (slot.store == &store) {
            slot.store = nullptr;
            slot.index = -1;
        }
    }
}

void MemoryBudget::keepWithinLimit()
{
    if (m_failing && !m_pausedUntil.hasExpired())
        return;
    // A backlog (the disk refused for a while) drains a few pages per new page, so catching
    // up never stalls the window for the time of writing it all at once.
    for (int moves = 0; moves < MovesPerPageAdded && m_resident > m_limit; ++moves) {
        // Stores register as they are made, so the first with a page to spare holds the oldest
        // rows: archived logs go to disk before the log the user is watching.
        const auto found = std::find_if(
            m_stores.begin(), m_stores.end(), [](const PageStore *store) { return store->movablePageCount() > 0; });
        if (found == m_stores.end())
            return;
        PageStore *const store = *found;
        QString reason;
        if (!store->moveOldestToFile(&reason)) {
            const QString where = store->fileName().isEmpty() ? m_folderRoot : store->fileName();
            writeFailed(FixedText::RowStorage::cannotWrite.toString().arg(QDir::toNativeSeparators(where), reason));
            return;
        }
        m_resident -= PageStore::PageSize;
        m_filed += PageStore::PageSize;
        m_failing = false;
    }
}

void MemoryBudget::writeFailed(const QString &message)
{
    m_pausedUntil.setRemainingTime(m_retryInterval);
    if (std::exchange(m_failing, true))
        return;
    emit storageFailed(message);
}

const char *MemoryBudget::cachedPage(const PageStore &store, qsizetype index)
{
    ++m_uses;
    CacheSlot *oldest = m_cache.data();
    for (CacheSlot &slot : m_cache) {
        if (slot.store == &store && slot.index == index) {
            slot.lastUse = m_uses;
            return slot.bytes.get();
        }
        if (slot.lastUse < oldest->lastUse)
            oldest = &slot;
    }
    if (!oldest->bytes)
        oldest->bytes = std::make_unique_for_overwrite<char[]>(size_t(PageStore::PageSize));
    oldest->store = &store;
    oldest->index = index;
    oldest->lastUse = m_uses;
    QString reason;
    if (!store.readFromFile(index, oldest->bytes.get(), &reason)) {
        // Shown as zero bytes rather than not at all; the message says rows are damaged.
        std::memset(oldest->bytes.get(), 0, size_t(PageStore::PageSize));
        oldest->store = nullptr;
        // A read failure says nothing about writing: moving to disk goes on.
        if (!std::exchange(m_readFailed, true))
            emit storageFailed(
                FixedText::RowStorage::cannotRead.toString().arg(QDir::toNativeSeparators(store.fileName()), reason));
    }
    return oldest->bytes.get();
}

std::unique_ptr<QFile> MemoryBudget::newFile(QString *error)
{
    if (!m_folder) {
        m_folder = SpillFolder::create(m_folderRoot, error);
        if (!m_folder)
            return nullptr;
    }
    auto file
        = std::make_unique<QFile>(QDir(m_folder->path()).filePath(QStringLiteral("rows-%1.bin").arg(++m_fileNumber)));
    if (!file->open(
            QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered, QFile::ReadOwner | QFile::WriteOwner)) {
        *error = file->errorString();
        return nullptr;
    }
    return file;
}
