#pragma once

#include "pagememory.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <vector>

class MemoryBudget;
class QFile;

// Fixed-size pages, appended at the end; only the last page is ever written to. Under a
// memory budget the oldest pages but the last may move to a file of the store's own in the
// budget's folder, and are read back through the budget's small cache when asked for.
// One thread only (the budget's).
class PageStore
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
    // from the file is valid until the next page() or appendPage() of a store of this budget.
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
    friend class MemoryBudget;
    // Full pages still in memory (all but the last), the oldest of which may move to the file.
    qsizetype movablePageCount() const { return std::max<qsizetype>(0, pageCount() - 1 - m_firstResident); }
    // Writes the oldest movable page to the file and frees it; false (and why) when that fails.
    bool moveOldestToFile(QString *error);
    // Reads a filed page into buffer; false (and why) when that fails.
    bool readFromFile(qsizetype index, char *buffer, QString *error) const;
    QString fileName() const;
    const char *pageFromFile(qsizetype index) const;

    std::shared_ptr<MemoryBudget> m_budget;
    std::vector<PageMemory::Pointer> m_pages; // null where the page is on file
    qsizetype m_firstResident = 0; // pages below it are on file, in order
    std::unique_ptr<QFile> m_file;
};
