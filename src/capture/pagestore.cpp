/*
 * Keeps pages in one vector, split at m_firstResident: those before it are on file, the rest in
 * memory. Page N lies at N times PageSize in the file, so no table of positions is needed. The
 * budget is told of growth and release and moves the oldest pages out through moveOldest(); filed
 * pages come back through the read-back cache.
 */
#include "pagestore.h"

#include "fixedtexts.h"
#include "memorybudget.h"
#include "spillfolder.h"

#include <QDir>
#include <QFile>

#include <cstring>

PageStore::PageStore(std::shared_ptr<MemoryBudget> budget)
    : m_budget(std::move(budget))
{
    if (m_budget)
        m_budget->addStore(*this);
}

PageStore::~PageStore()
{
    // The pages are given back to the budget's totals before the store leaves it.
    clear();
    if (m_budget)
        m_budget->removeStore(*this);
}

char *PageStore::appendPage()
{
    // The page is in the list before the budget hears of it, so a move made from within grew()
    // sees it as the last page and leaves it in memory.
    m_pages.push_back(PageMemory::allocate(size_t(PageSize)));
    if (m_budget)
        m_budget->grew(PageSize);
    return m_pages.back().get();
}

void PageStore::clear()
{
    // Both counts derive from m_pages and m_firstResident, so they are taken before those are
    // reset.
    if (m_budget)
        m_budget->released(residentPageCount() * PageSize, filedPageCount() * PageSize);
    m_pages.clear();
    m_firstResident = 0;
    m_readBack.clear();
    if (m_file) {
        m_file->remove();
        m_file.reset();
    }
}

SpillableRows::Moved PageStore::moveOldest(qsizetype bytes, SpillFolder &folder)
{
    Moved moved;
    // Whole pages move, so the total may pass the request: asking for 100 KiB moves two pages, 128
    // KiB, if that many are movable.
    while (moved.bytes < bytes && movablePageCount() > 0) {
        QString reason;
        if (!moveOldestPage(folder, &reason)) {
            moved.failure = reason;
            moved.file = m_file ? m_file->fileName() : QString();
            break;
        }
        moved.bytes += PageSize;
    }
    return moved;
}

bool PageStore::moveOldestPage(SpillFolder &folder, QString *error)
{
    if (!m_file) {
        m_file = folder.newFile(error);
        if (!m_file)
            return false;
    }
    const char *bytes = m_pages[size_t(m_firstResident)].get();
    if (!m_file->seek(m_firstResident * PageSize)) {
        *error = m_file->errorString();
        return false;
    }
    // A disk that fills up takes part of a page first and no error comes with that: the
    // write of the rest is what tells why.
    for (qint64 done = 0; done < PageSize;) {
        const qint64 n = m_file->write(bytes + done, PageSize - done);
        if (n <= 0) {
            *error = m_file->errorString();
            return false;
        }
        done += n;
    }
    // Memory is freed only after the whole page is written. A failure before this leaves the page
    // resident and the index unchanged, so a later try seeks to the same place and overwrites the
    // partial page.
    m_pages[size_t(m_firstResident)].reset();
    ++m_firstResident;
    return true;
}

bool PageStore::readFromFile(qsizetype index, char *buffer, QString *error) const
{
    if (m_file->seek(index * PageSize) && m_file->read(buffer, PageSize) == PageSize)
        return true;
    *error = m_file->errorString();
    return false;
}

const char *PageStore::pageFromFile(qsizetype index) const
{
    if (const char *cached = m_readBack.find(index))
        return cached;
    char *bytes = m_readBack.replaceOldest(index);
    QString reason;
    if (!readFromFile(index, bytes, &reason)) {
        // Shown as zero bytes rather than not at all; the message says rows are damaged.
        std::memset(bytes, 0, size_t(PageSize));
        // The zeroed buffer is still returned, but the next request for this page tries the file
        // again.
        m_readBack.forget(index);
        m_budget->readFailed(
            FixedText::RowStorage::cannotRead.toString().arg(QDir::toNativeSeparators(m_file->fileName()), reason));
    }
    return bytes;
}
