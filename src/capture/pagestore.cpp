#include "pagestore.h"

#include "memorybudget.h"

#include <QFile>

PageStore::PageStore(std::shared_ptr<MemoryBudget> budget)
    : m_budget(std::move(budget))
{
    if (m_budget)
        m_budget->add(*this);
}

PageStore::~PageStore()
{
    clear();
    if (m_budget)
        m_budget->remove(*this);
}

char *PageStore::appendPage()
{
    m_pages.push_back(PageMemory::allocate(size_t(PageSize)));
    if (m_budget)
        m_budget->pageAdded();
    return m_pages.back().get();
}

void PageStore::clear()
{
    if (m_budget)
        m_budget->pagesDropped(*this, residentPageCount(), filedPageCount());
    m_pages.clear();
    m_firstResident = 0;
    if (m_file) {
        m_file->remove();
        m_file.reset();
    }
}

bool PageStore::moveOldestToFile(QString *error)
{
    if (!m_file) {
        m_file = m_budget->newFile(error);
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

QString PageStore::fileName() const
{
    return m_file ? m_file->fileName() : QString();
}

const char *PageStore::pageFromFile(qsizetype index) const
{
    return m_budget->cachedPage(*this, index);
}
