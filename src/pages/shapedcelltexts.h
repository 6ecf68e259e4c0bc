#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

// Cell texts laid out once and drawn again as they are. Laying a row's text out (shaping
// it) is most of what painting a row costs, and a log's rows do not change once closed:
// while a port is busy the list repaints the same rows many times a second.
//
// A cell's layout is kept with the text it was made from and is made again whenever the
// cell's text or the font is another (the open row grew, timestamps gained milliseconds, a
// cleared log's row 5 is another row): a kept layout never shows a stale text. A cell with
// the same text as the one above it (the rows of one second in the Timestamp column) shares
// its layout. Colours are not part of a layout (the painter's pen draws it). The cache holds
// at most Capacity cells, those around the rows painted last.
class ShapedCellTexts
{
public:
    static constexpr qsizetype Capacity = 1024;

    // The layout of `text` for the cell at row, column in `font`.
    const QStaticText &layout(int row, int column, const QString &text, const QFont &font);
    void clear();
    qsizetype size() const { return m_cells.size(); }
    // How many layouts were made, for measurements.
    qsizetype layoutsMade() const { return m_layoutsMade; }

private:
    struct Cell
    {
        QString text;
        QStaticText layout;
    };
    static quint64 keyOf(int row, int column) { return (quint64(quint32(row)) << 32) | quint32(column); }
    // Forgets the cells far from `row`, or all of them.
    void makeRoomAround(int row);

    QHash<quint64, Cell> m_cells;
    QFont m_font;
    qsizetype m_layoutsMade = 0;
};
