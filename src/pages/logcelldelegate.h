#pragma once

#include "shapedcelltexts.h"
#include "shownbytes.h"

#include <QFont>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <array>
#include <optional>

class QAbstractItemView;
class QStyle;

// Paints the cells of a log list. A row is plain text on one line, and there may be tens of
// thousands of new ones a second, so the list repaints constantly while a port is busy:
// - a cell's text is laid out only as far as the list shows it: the Data column is as wide
//   as the widest row, and laying out all of a long row in every frame costs several times
//   what the rows on screen need;
// - a cell whose text surely fits (by its characters' advances, or where that is close, by
//   its laid-out width) is drawn with one shaping pass. The style's general item
//   painting lays the text out three times (to place it, to elide it, to draw it), which
//   was most of a frame's cost. What looks different from it (a focused cell, an icon,
//   text that may need an ellipsis, other alignments) is still painted by the style;
// - that one shaping pass is kept for the cells painted last (ShapedCellTexts), so painting
//   a row again draws its glyphs without laying them out again;
// - a Data cell with colours (RowModel::StyledRunsRole) is laid out with its colours on every
//   paint: only such rows take that way, every other row stays on the ways above.
class LogCellDelegate : public QStyledItemDelegate
{
public:
    explicit LogCellDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Drops the kept layouts: the rows are others now (the log was cleared, another model).
    void forgetLayouts() const { m_layouts.clear(); }
    const ShapedCellTexts &layouts() const { return m_layouts; }
    // Marks every place this text is shown in a cell; empty: none.
    void setHighlight(const QString &text, Qt::CaseSensitivity sensitivity);
    // The colour behind a marked place, and its text's colour on it.
    static QColor highlightBackground() { return { 255, 214, 0 }; }
    static QColor highlightForeground() { return Qt::black; }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    static constexpr int CutSlack = 64;
    static constexpr char16_t FirstMeasured = 0x20;
    static constexpr char16_t LastMeasured = 0x7F;

    // The advances of the measured characters in the option's font.
    void measure(const QFont &font) const;
    // How many characters of the text reach `width` pixels; all of them when they do not,
    // or when the text holds a character not measured.
    qsizetype charsReaching(const QStyleOptionViewItem &option, int width) const;
    // Whether the whole text is drawn in `width` pixels without an ellipsis, for sure.
    bool surelyFits(const QStyleOptionViewItem &option, const QModelIndex &index, int width) const;
    // textWidth and textRect: the cell less the style's margin on either side.
    bool paintsPlainly(const QStyleOptionViewItem &option, const QModelIndex &index, int textWidth) const;
    // Where the highlighted text stands in the cell's text.
    QList<QTextLayout::FormatRange> highlightsIn(const QString &text) const;
    // Colours and marked places: laid out with them at every paint, as few cells have any.
    void paintStyled(QPainter *painter, const QStyle &style, const QStyleOptionViewItem &option,
        const QList<StyledRun> &runs, const QList<QTextLayout::FormatRange> &highlights, const QRect &textRect) const;
    void paintPlainly(QPainter *painter, const QStyle &style, const QStyleOptionViewItem &option,
        const QModelIndex &index, const QRect &textRect) const;

    QAbstractItemView *m_view;
    mutable std::optional<QFont> m_measuredFont;
    mutable std::array<qreal, LastMeasured - FirstMeasured + 1> m_advances {};
    mutable qreal m_ascent = 0;
    mutable qreal m_descent = 0;
    mutable ShapedCellTexts m_layouts;
    QString m_highlight;
    Qt::CaseSensitivity m_highlightCase = Qt::CaseInsensitive;
};
