#include "memorybudget.h"
#include "fixedtexts.h"

#include "spillablerows.h"
#include "spillfolder.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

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

void MemoryBudget::addStore(SpillableRows &store)
{
    m_stores.push_back(&store);
}

void MemoryBudget::removeStore(SpillableRows &store)
{
    m_stores.erase(std::remove(m_stores.begin(), m_stores.end(), &store), m_stores.end());
}

void MemoryBudget::grew(qsizetype bytes)
{
    m_resident += bytes;
    if (m_resident > m_limit)
        keepWithinLimit(StepsPerGrowth * bytes);
}

void MemoryBudget::released(qsizetype resident, qsizetype filed)
{
    m_resident -= resident;
    m_filed -= filed;
}

void MemoryBudget::keepWithinLimit(qsizetype step)
{
    if (m_failing && !m_pausedUntil.hasExpired())
        return;
    // A backlog (the disk refused for a while) drains a step per growth, so catching up never
    // stalls the window for the time of writing it all at once. Stores were added as they
    // were made, so the first with rows to spare holds the oldest: archived logs go to disk
    // before the log the user is watching.
    for (SpillableRows *store : m_stores) {
        if (m_resident <= m_limit || step <= 0)
            return;
        const qsizetype wanted = std::min({ m_resident - m_limit, step, store->movableBytes() });
        if (wanted <= 0)
            continue;
        if (!m_folder && !makeFolder())
            return;
        const SpillableRows::Moved moved = store->moveOldest(wanted, *m_folder);
        m_resident -= moved.bytes;
        m_filed += moved.bytes;
        step -= moved.bytes;
        if (moved.bytes > 0)
            m_failing = false;
        if (moved.failure) {
            const QString where = moved.file.isEmpty() ? m_folderRoot : moved.file;
            writeFailed(
                FixedText::RowStorage::cannotWrite.toString().arg(QDir::toNativeSeparators(where), *moved.failure));
            return;
        }
    }
}

bool MemoryBudget::makeFolder()
{
    QString reason;
    m_folder = SpillFolder::create(m_folderRoot, &reason);
    if (!m_folder)
        writeFailed(FixedText::RowStorage::cannotWrite.toString().arg(QDir::toNativeSeparators(m_folderRoot), reason));
    return m_folder != nullptr;
}

void MemoryBudget::writeFailed(const QString &message)
{
    m_pausedUntil.setRemainingTime(m_retryInterval);
    if (std::exchange(m_failing, true))
        return;
    emit storageFailed(message);
}

void MemoryBudget::readFailed(const QString &message)
{
    // A read failure says nothing about writing: moving to disk goes on. Rows are read while
    // a view paints, where a message cannot be shown: it waits for the event loop.
    if (std::exchange(m_readFailed, true))
        return;
    QMetaObject::invokeMethod(
        this, [this, message] { emit storageFailed(message); }, Qt::QueuedConnection);
}
