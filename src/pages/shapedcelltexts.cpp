#include "shapedcelltexts.h"

#include <QTransform>

#include <cstdlib>

const QStaticText &ShapedCellTexts::layout(int row, int column, const QString &text, const QFont &font)
{
    if (font != m_font) {
        m_cells.clear();
        m_font = font;
    }
    const quint64 key = keyOf(row, column);
    auto found = m_cells.find(key);
    if (found != m_cells.end() && found->text == text)
        return found->layout;
    if (found == m_cells.end() && m_cells.size() >= Capacity) {
        makeRoomAround(row);
        found = m_cells.end();
    }
    if (found == m_cells.end())
        found = m_cells.insert(key, Cell {});
    found->text = text;
    // The rows of one second show the same Timestamp text: the row above's layout serves.
    const auto above = row > 0 ? m_cells.constFind(keyOf(row - 1, column)) : m_cells.cend();
    if (above != m_cells.cend() && above->text == text) {
        found->layout = above->layout;
        return found->layout;
    }
    found->layout = QStaticText(text);
    // A log row is plain text, whatever it holds ("<b>" included).
    found->layout.setTextFormat(Qt::PlainText);
    found->layout.prepare(QTransform(), font);
    ++m_layoutsMade;
    return found->layout;
}

void ShapedCellTexts::clear()
{
    m_cells.clear();
}

void ShapedCellTexts::makeRoomAround(int row)
{
    // The rows painted together are near one another: an eighth of the capacity in rows
    // either side keeps every row of a tall window.
    constexpr qint64 reach = Capacity / 8;
    m_cells.removeIf([row](const auto &cell) {
        const auto cellRow = qint64(quint32(cell.key() >> 32));
        return std::abs(cellRow - row) > reach;
    });
    if (m_cells.size() >= Capacity)
        m_cells.clear();
}
