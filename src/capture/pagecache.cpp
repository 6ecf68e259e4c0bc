/*
 * Keeps a fixed set of page buffers and hands them out by page index, with a running use count in
 * place of a clock to tell which was used longest ago.
 */
#include "pagecache.h"

#include <algorithm>

PageCache::PageCache(qsizetype pageSize)
    : m_pageSize(pageSize)
{ }

const char *PageCache::find(qsizetype index)
{
    for (Slot &slot : m_slots) {
        if (slot.index == index && slot.bytes) {
            slot.lastUse = ++m_uses;
            return slot.bytes.get();
        }
    }
    return nullptr;
}

char *PageCache::replaceOldest(qsizetype index)
{
    // A slot never filled has lastUse 0 and m_uses hands out numbers from 1, so empty slots go
    // first.
    Slot &oldest = *std::min_element(
        m_slots.begin(), m_slots.end(), [](const Slot &a, const Slot &b) { return a.lastUse < b.lastUse; });
    if (!oldest.bytes)
        oldest.bytes = std::make_unique_for_overwrite<char[]>(size_t(m_pageSize));
    oldest.index = index;
    oldest.lastUse = ++m_uses;
    return oldest.bytes.get();
}

void PageCache::forget(qsizetype index)
{
    for (Slot &slot : m_slots) {
        // The buffer stays allocated, so a pointer already handed out can still be read.
        if (slot.index == index)
            slot.index = -1;
    }
}

void PageCache::clear()
{
    m_slots = {};
    m_uses = 0;
}
