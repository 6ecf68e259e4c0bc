#pragma once

#include "pagecache.h"
#include "pagememory.h"
#include "spillablerows.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <vector>

class MemoryBudget;
class QFile;

// Fixed-size pages, appended at the end; only the last page is ever written to. Under a
// memory budget the budget may move the oldest pages but the last to a file of the store's
// own; the store reads them back through a small cache of its own when asked for. A page
// that cannot be read back reads as zero bytes and the budget is told, which reports it
// after the read, never inside it. One thread only (the budget's).
class PageStore final : private SpillableRows
{
public:
    static constexpr qsizetype PageSize = qsizetype(64) * 1024;

    // Without a budget every page stays in memory.
    explicit PageStore(std::shared_ptr<MemoryBudget> budget = {});
    ~PageStore();
    Q_DISABLE_COPY_MOVE(PageStore)

    qsizetype pageCount() const { return qsizetype(m_pages.size()); }
    // A new last page, uninitialised, writable until the next appendPage() or clear().
    char *appendPage();
    char *lastPage() { return m_pages.back().get(); }
    // Page `index` to read. A page in memory stays where it is until clear(); a page read back
    // from the file is valid until the next page() or clear().
    const char *page(qsizetype index) const
    {
        const char *inMemory = m_pages[size_t(index)].get();
        return inMemory ? inMemory : pageFromFile(index);
    }
    // Drops every page and the file.
    void clear();

    qsizetype residentPageCount() const { return pageCount() - m_firstResident; }
    qsizetype filedPageCount() const { return m_firstResident; }

private:
    // Full pages still in memory (all but the last), the oldest of which may move to the file.
    qsizetype movablePageCount() const { return std::max<qsizetype>(0, pageCount() - 1 - m_firstResident); }
    qsizetype movableBytes() const override { return movablePageCount() * PageSize; }
    Moved moveOldest(qsizetype bytes, SpillFolder &folder) override;
    // Writes the oldest movable page to the file and frees it; false (and why) when that fails.
    bool moveOldestPage(SpillFolder &folder, QString *error);
    // Reads a filed page into buffer; false (and why) when that fails.
    bool readFromFile(qsizetype index, char *buffer, QString *error) const;
    const char *pageFromFile(qsizetype index) const;

    std::shared_ptr<MemoryBudget> m_budget;
    std::vector<PageMemory::Pointer> m_pages; // null where the page is on file
    qsizetype m_firstResident = 0; // pages below it are on file, in order
    std::unique_ptr<QFile> m_file;
    mutable PageCache m_readBack { PageSize };
};
