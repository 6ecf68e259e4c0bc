#pragma once

#include <QtGlobal>

#include <array>
#include <memory>

// The few pages of a store last read back from its file; the one used longest ago makes
// room for the next. Bytes handed out stay where they are until Slots - 1 other pages have
// been read in after them, or clear().
class PageCache
{
public:
    static constexpr int Slots = 8;

    explicit PageCache(qsizetype pageSize);

    // The bytes of page `index`, or null when they are not here.
    const char *find(qsizetype index);
    // Room for page `index`, for the caller to fill, in place of the page used longest ago.
    char *replaceOldest(qsizetype index);
    // What was put in for page `index` is not its bytes: the next find() misses.
    void forget(qsizetype index);
    // Forgets every page and frees the room.
    void clear();

private:
    struct Slot
    {
        qsizetype index = -1;
        quint64 lastUse = 0;
        std::unique_ptr<char[]> bytes;
    };

    const qsizetype m_pageSize;
    std::array<Slot, Slots> m_slots;
    quint64 m_uses = 0;
};
