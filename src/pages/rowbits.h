#pragma once

#include <QtGlobal>

#include <vector>

// One bit per row: which rows of a log match a find. A bit a row keeps the memory at 1.25 MB
// for ten million rows, however many of them match; a row's rank among the set rows is a
// count over its words, a fraction of a millisecond at that size.
class RowBits
{
public:
    void clear();
    // Sets or clears a row's bit, growing as needed.
    void set(qsizetype row, bool on);
    bool test(qsizetype row) const;
    qsizetype count() const { return m_count; }
    // How many set rows lie before row.
    qsizetype rank(qsizetype row) const;
    // The first set row in [from, end), -1 if none.
    qsizetype firstIn(qsizetype from, qsizetype end) const;
    // The last set row in [from, end), -1 if none.
    qsizetype lastIn(qsizetype from, qsizetype end) const;

private:
    std::vector<quint64> m_words;
    qsizetype m_count = 0;
};
