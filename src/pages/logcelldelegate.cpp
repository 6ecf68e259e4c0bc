/*
 * Paints a cell's text in one of three ways, chosen in paint(): a QTextLayout when there are
 * styled runs or highlights, a kept static text when plain text surely fits, and the base class
 * for the rest. Before that, initStyleOption() shortens text that runs far past the viewport, so
 * the later steps deal with little more than what can show. The width estimates rest on character
 * advances that measure() stores for one font. Its ascent and descent also place the text in both
 * painters here, so it has to run before either draws.
 */
#include "logcelldelegate.h"

#include "rowmodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

LogCellDelegate::LogCellDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

void LogCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Cut well past the viewport, so whatever the cut changes (an ellipsis at the cell's
    // end, the shaping of the last glyphs) stays out of view.
    const int cutAt = m_view->viewport()->width() + CutSlack;
    const auto horizontal = option->displayAlignment & Qt::AlignHorizontal_Mask;
    // A cell that ends before the cut keeps its whole text. So does one that runs right to left or
    // is not left-aligned, because there the visible part depends on where the text ends.
    if (option->rect.right() <= cutAt || option->direction != Qt::LeftToRight || horizontal != Qt::AlignLeft)
        return;
    // The width counts from the cell's own left edge: with the cut at 900, a cell scrolled to
    // begin at -1000 needs text for 1900 pixels.
    option->text.truncate(charsReaching(*option, cutAt - option->rect.left()));
}

void LogCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // The style's own margin between a cell's edge and its text.
    const QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    const QRect textRect = item.rect.adjusted(margin, 0, -margin, 0);
    const QVariant styled = index.data(RowModel::StyledRunsRole);
    // Looked for in the shortened text, so the work does not grow with matches far out of view.
    const QList<QTextLayout::FormatRange> highlights = highlightsIn(item.text);
    if (styled.isValid() || !highlights.isEmpty()) {
        paintStyled(painter, *style, item, styled.isValid() ? styled.value<QList<StyledRun>>() : QList<StyledRun>(),
            highlights, textRect);
        return;
    }
    // The base class gets the untouched option, as its paint() calls initStyleOption() itself.
    if (paintsPlainly(item, index, textRect.width()))
        paintPlainly(painter, *style, item, index, textRect);
    else
        QStyledItemDelegate::paint(painter, option, index);
}

// Only stores the text; repainting the cells is left to the caller.
void LogCellDelegate::setHighlight(const QString &text, Qt::CaseSensitivity sensitivity)
{
    m_highlight = text;
    m_highlightCase = sensitivity;
}

QList<QTextLayout::FormatRange> LogCellDelegate::highlightsIn(const QString &text) const
{
    QList<QTextLayout::FormatRange> found;
    // An empty text would be found at the same place again and again, and the loop below would not
    // end.
    if (m_highlight.isEmpty())
        return found;
    // Each search starts after the last match, so ranges do not overlap: "aa" in "aaaa" is marked
    // at 0 and 2, and in "aaa" at 0 alone.
    for (qsizetype at = text.indexOf(m_highlight, 0, m_highlightCase); at >= 0;
         at = text.indexOf(m_highlight, at + m_highlight.size(), m_highlightCase)) {
        QTextLayout::FormatRange range;
        range.start = int(at);
        range.length = int(m_highlight.size());
        range.format.setBackground(highlightBackground());
        range.format.setForeground(highlightForeground());
        found.append(range);
    }
    return found;
}

// Keeps the figures of one font at a time, so a list in a single font is measured once. Advances,
// ascent and descent must change together with m_measuredFont, or widths would be worked out with
// another font's figures.
void LogCellDelegate::measure(const QFont &font) const
{
    if (m_measuredFont && font == *m_measuredFont)
        return;
    const QFontMetricsF metrics(font);
    for (char16_t c = FirstMeasured; c <= LastMeasured; ++c)
        m_advances[c - FirstMeasured] = metrics.horizontalAdvance(QChar(c));
    m_ascent = metrics.ascent();
    m_descent = metrics.descent();
    m_measuredFont = font;
}

// Gives the number of leading characters to keep so that they cover the width. For 400 pixels it
// wants 500, which at 8 pixels a character is reached with 63 of them (504).
qsizetype LogCellDelegate::charsReaching(const QStyleOptionViewItem &option, int width) const
{
    measure(option.font);
    // Advances are summed without kerning, which may pull glyphs closer together: a
    // quarter more keeps the cut out of view all the same.
    const qreal needed = 1.25 * width;
    qreal reached = 0;
    const QString &text = option.text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // There is no stored advance for this character, so the width cannot be estimated and the
        // text is kept whole.
        if (c < FirstMeasured || c > LastMeasured)
            return text.size();
        reached += m_advances[c - FirstMeasured];
        if (reached >= needed)
            return i + 1;
    }
    return text.size();
}

// Settles clear cases by adding up advances and asks for a real layout only in between. For a
// width of 224, up to 200 fits and more than 280 does not; a sum of 240 is decided by the layout.
// A character outside the measured range counts as not fitting, which sends the cell to the base
// class.
bool LogCellDelegate::surelyFits(const QStyleOptionViewItem &option, const QModelIndex &index, int width) const
{
    measure(option.font);
    // Kerning may also push glyphs apart a little: a tenth to spare, and a few pixels.
    const qreal available = (width - 4) / 1.1;
    // Past this the text surely does not fit.
    const qreal tooWide = 1.25 * width;
    qreal reached = 0;
    for (const QChar c : option.text) {
        const char16_t code = c.unicode();
        if (code < FirstMeasured || code > LastMeasured)
            return false;
        reached += m_advances[code - FirstMeasured];
        if (reached > tooWide)
            return false;
    }
    if (reached <= available)
        return true;
    // A text about as wide as its cell (a timestamp in a column sized for it): its layout,
    // made anyway to draw it, tells exactly. The style elides what is wider than the cell.
    const QStaticText &layout = m_layouts.layout(index.row(), index.column(), option.text, option.font);
    return layout.size().width() + 1 <= width;
}

// Plain painting draws no focus frame, check box or icon and does not elide, so cells that may
// need these are turned away. The flags are tested first because they cost less than adding up the
// text's width.
bool LogCellDelegate::paintsPlainly(const QStyleOptionViewItem &option, const QModelIndex &index, int textWidth) const
{
    constexpr auto styled = QStyle::State_HasFocus | QStyle::State_Editing;
    constexpr auto decorated = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    if ((option.state & styled) || (option.features & decorated) || option.direction != Qt::LeftToRight
        || (option.displayAlignment & Qt::AlignHorizontal_Mask) != Qt::AlignLeft)
        return false;
    return surelyFits(option, index, textWidth);
}

void LogCellDelegate::paintStyled(QPainter *painter, const QStyle &style, const QStyleOptionViewItem &option,
    const QList<StyledRun> &runs, const QList<QTextLayout::FormatRange> &highlights, const QRect &textRect) const
{
    measure(option.font);
    painter->save();
    painter->setClipRect(option.rect);
    style.drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);
    QList<QTextLayout::FormatRange> formats;
    formats.reserve(runs.size());
    for (const StyledRun &run : runs) {
        // Stopping here relies on the runs being in order of their start. Runs beyond the end can
        // occur because the text may have been shortened.
        if (run.start >= option.text.size())
            break;
        QTextLayout::FormatRange range;
        range.start = int(run.start);
        // A run reaching past the end is trimmed: start 7 and length 5 in a text of 10 characters
        // becomes length 3.
        range.length = int(std::min(run.length, option.text.size() - run.start));
        if (run.style.foreground != NoColour)
            range.format.setForeground(QColor::fromRgb(QRgb(run.style.foreground)));
        if (run.style.background != NoColour)
            range.format.setBackground(QColor::fromRgb(QRgb(run.style.background)));
        if (run.style.bold)
            range.format.setFontWeight(QFont::Bold);
        formats.append(range);
    }
    // Later ranges win where they overlap: a marked place shows over the device's colours.
    formats.append(highlights);
    QTextLayout layout(option.text, option.font);
    QTextOption textOption;
    // Without wrapping, the single createLine() below takes the whole text.
    textOption.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(textOption);
    layout.setFormats(formats);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QPalette::ColorGroup group = QPalette::Disabled;
    if (option.state & QStyle::State_Enabled)
        group = option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
    const bool selected = option.state & QStyle::State_Selected;
    // This colour serves the characters whose format sets no foreground of its own.
    painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const QSize lineSize = QSizeF(textRect.width(), m_ascent + m_descent).toSize();
    const QRect line = QStyle::alignedRect(option.direction, option.displayAlignment, lineSize, textRect);
    layout.draw(painter, QPointF(line.topLeft()));
    // Takes back the clip and pen, which would otherwise carry over to whatever is painted next.
    painter->restore();
}

// Called only after paintsPlainly() agreed, so the text is left-aligned, fits its cell, and the
// font has been measured.
void LogCellDelegate::paintPlainly(QPainter *painter, const QStyle &style, const QStyleOptionViewItem &option,
    const QModelIndex &index, const QRect &textRect) const
{
    painter->save();
    painter->setClipRect(option.rect);
    style.drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, option.widget);
    // An empty cell still gets its panel above, which shows the background and selection.
    if (!option.text.isEmpty()) {
        QPalette::ColorGroup group = QPalette::Disabled;
        if (option.state & QStyle::State_Enabled)
            group = option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        // The line is as wide as the text area, so alignment moves it only up or down: 16 pixels
        // of text centred in a height of 20 start 2 pixels down.
        const QSize lineSize = QSizeF(textRect.width(), m_ascent + m_descent).toSize();
        const QRect line = QStyle::alignedRect(option.direction, option.displayAlignment, lineSize, textRect);
        // A laid-out line's top is its baseline less the font's ascent, as drawText() places it.
        painter->drawStaticText(
            QPointF(line.topLeft()), m_layouts.layout(index.row(), index.column(), option.text, option.font));
    }
    painter->restore();
}
