#include "loglistview.h"
#include "steadyscrollbar.h"

#include "datetimetext.h"
#include "logcelldelegate.h"
#include "loglistaccessible.h"
#include "rowmodel.h"

#include <QAccessible>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

LogListView::LogListView(QWidget *parent)
    : QAbstractItemView(parent)
    , m_header(new QHeaderView(Qt::Horizontal, this))
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&LogListAccessible::create);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);

    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    setTabKeyNavigation(false);
    m_cells = new LogCellDelegate(this);
    setItemDelegate(m_cells);

    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_header->setHighlightSections(false);
    m_header->setSectionsClickable(false);
    m_header->setStretchLastSection(false);
    m_header->setFocusPolicy(Qt::NoFocus);
    const auto relayout = [this] {
        updateGeometries();
        viewport()->update();
    };
    connect(m_header, &QHeaderView::sectionResized, this, relayout);
    connect(m_header, &QHeaderView::sectionMoved, this, relayout);
    connect(m_header, &QHeaderView::sectionCountChanged, this, [this, relayout] {
        m_headerHeight.reset();
        relayout();
    });
    m_header->installEventFilter(this);
    fitRowHeightToFont();

    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new SteadyScrollBar(Qt::Horizontal, this));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &LogListView::scrolledByUser);
    // A child of the list, not of the viewport: the viewport's children scroll with the rows.
    m_newRowsIndicator = new QToolButton(this);
    m_newRowsIndicator->setObjectName(QStringLiteral("newRowsIndicator"));
    m_newRowsIndicator->setFocusPolicy(Qt::NoFocus);
    m_newRowsIndicator->setCursor(Qt::PointingHandCursor);
    m_newRowsIndicator->setToolTip(tr("Go to the end of the log and follow new rows (End)"));
    m_newRowsIndicator->hide();
    connect(m_newRowsIndicator, &QToolButton::clicked, this, &LogListView::followNewRows);
}

void LogListView::setFollowsNewRows(bool follow)
{
    m_followsNewRows = follow;
    m_holding = false;
    m_rowsAddedWhileHolding = 0;
    showRowsAddedWhileHolding();
}

void LogListView::followNewRows()
{
    const bool wasHolding = m_holding;
    m_holding = false;
    m_rowsAddedWhileHolding = 0;
    setScrollValue(verticalScrollBar()->maximum());
    showRowsAddedWhileHolding();
    if (wasHolding)
        emit holdingChanged(false);
}

void LogListView::holdStill()
{
    if (!m_followsNewRows || m_holding)
        return;
    m_holding = true;
    m_rowsAddedWhileHolding = 0;
    emit holdingChanged(true);
}

void LogListView::setScrollValue(int value)
{
    const bool wasScrollingItself = std::exchange(m_scrollingItself, true);
    verticalScrollBar()->setValue(value);
    m_scrollingItself = wasScrollingItself;
}

void LogListView::scrolledByUser(int value)
{
    if (m_scrollingItself || !m_followsNewRows)
        return;
    // The scroll bar moved by the user's hand (dragged, wheeled, its arrows or its keys).
    if (value < verticalScrollBar()->maximum())
        holdStill();
    else if (m_holding)
        followNewRows();
}

void LogListView::showRowsAddedWhileHolding()
{
    const bool shown = m_holding && m_rowsAddedWhileHolding > 0;
    if (shown) {
        const QString count = QLocale().toString(m_rowsAddedWhileHolding);
        m_newRowsIndicator->setText(
            m_rowsAddedWhileHolding == 1 ? tr("%1 new row").arg(count) : tr("%1 new rows").arg(count));
        m_newRowsIndicator->setAccessibleName(m_newRowsIndicator->text());
        m_newRowsIndicator->adjustSize();
        placeNewRowsIndicator();
    }
    m_newRowsIndicator->setVisible(shown);
    if (shown)
        m_newRowsIndicator->raise();
}

void LogListView::placeNewRowsIndicator()
{
    // Bottom right of the rows, clear of the scroll bars.
    if (!m_newRowsIndicator)
        return; // geometry is set up before the indicator is made
    const QRect rows = viewport()->geometry();
    const QSize size = m_newRowsIndicator->sizeHint();
    m_newRowsIndicator->setGeometry(
        rows.right() - size.width() - 8, rows.bottom() - size.height() - 8, size.width(), size.height());
}

void LogListView::setModel(QAbstractItemModel *model)
{
    if (this->model() && this->model() != model)
        disconnect(this->model(), nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    m_header->setModel(model);
    m_headerHeight.reset();
    forgetLayouts();
    if (model) {
        connect(model, &QAbstractItemModel::headerDataChanged, this, [this] {
            m_headerHeight.reset();
            updateGeometries();
        });
        // Inserts come through rowsInserted(); anything else that changes the row count
        // changes the scroll range.
        const auto relayout = [this] { updateGeometries(); };
        connect(model, &QAbstractItemModel::rowsRemoved, this, relayout);
        connect(model, &QAbstractItemModel::layoutChanged, this, relayout);
        // A cleared log starts afresh: followed, as narrow as the window.
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            forgetLayouts();
            updateGeometries();
            if (m_logColumns && m_widestDataWidth > 0) {
                forgetWidestRow();
                fitDataColumnToWidth();
            }
            if (m_followsNewRows)
                followNewRows();
        });
    }
    updateGeometries();
    if (m_logColumns)
        sizeLogColumns();
}

void LogListView::setLogColumns(bool logColumns)
{
    m_logColumns = logColumns;
    if (m_logColumns)
        sizeLogColumns();
}

void LogListView::sizeLogColumns()
{
    // The layout's 110 pixels were measured for its own font; where the font in use is
    // wider, the column still shows a whole timestamp.
    const QString sample = !m_timestampSample.isEmpty()
        ? m_timestampSample
        : dateTimeText(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)));
    const int stampWidth = fontMetrics().horizontalAdvance(sample);
    m_header->resizeSection(0, std::max(110, stampWidth + 12));
    m_header->resizeSection(1, 400);
}

void LogListView::setTimestampSample(const QString &text)
{
    m_timestampSample = text;
    if (m_logColumns) {
        sizeLogColumns();
        fitDataColumnToWidth();
    }
}

void LogListView::displayChanged()
{
    forgetLayouts();
    forgetWidestRow();
    if (m_logColumns)
        fitDataColumnToWidth();
    viewport()->update();
}

void LogListView::setHighlight(const QString &text, Qt::CaseSensitivity sensitivity)
{
    m_cells->setHighlight(text, sensitivity);
    viewport()->update();
}

void LogListView::fitDataColumnToWidth()
{
    const int dataWidth = width() - m_header->sectionSize(0) - 20;
    // A list narrower than the Timestamp column still shows a usable Data column.
    m_header->resizeSection(1, std::max(dataWidth > 0 ? dataWidth : 100, widestDataWidth()));
}

bool LogListView::widenDataColumnToRows()
{
    const int widest = widestDataWidth();
    if (widest <= m_header->sectionSize(1))
        return false;
    m_header->resizeSection(1, widest);
    return true;
}

void LogListView::forgetWidestRow()
{
    m_measuredRow = -1;
    m_measuredLength = 0;
    m_widestDataWidth = 0;
}

int LogListView::widestDataWidth()
{
    // Only the current log's rows tell which one is longest without reading them all; an
    // archived page sizes its one column itself.
    const auto *rows = qobject_cast<const RowModel *>(model());
    if (!rows)
        return 0;
    const qsizetype longest = rows->longestRow();
    if (longest < 0 || longest >= rows->rowCount())
        return m_widestDataWidth; // the longest row is not shown yet
    // A cell shows at most DisplayLimit characters, so a row past it is measured once.
    const qsizetype shownLength = std::min(rows->longestRowCharCount(), RowModel::DisplayLimit);
    if (longest != m_measuredRow || shownLength != m_measuredLength) {
        const QString text = rows->data(rows->index(int(longest), int(RowModel::Column::Data))).toString();
        m_widestDataWidth = fontMetrics().horizontalAdvance(text) + 2 * fontMetrics().averageCharWidth();
        m_measuredRow = longest;
        m_measuredLength = shownLength;
    }
    return m_widestDataWidth;
}

int LogListView::firstShownRow() const
{
    return verticalScrollBar()->value();
}

int LogListView::wholeRowsShown() const
{
    return std::max(1, viewport()->height() / m_rowHeight);
}

int LogListView::rowAtY(int y) const
{
    // -1 above the first row and past the last one.
    if (!model() || y < 0)
        return -1;
    const qint64 row = qint64(firstShownRow()) + y / m_rowHeight;
    return row < model()->rowCount(rootIndex()) ? int(row) : -1;
}

QRect LogListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || m_header->isSectionHidden(index.column()))
        return {};
    const qint64 y = qint64(index.row() - firstShownRow()) * m_rowHeight;
    // Rows far off screen get a rectangle clamped off screen, not an overflowed one.
    const int clampedY
        = int(std::clamp<qint64>(y, static_cast<long long>(-m_rowHeight) * 2, viewport()->height() + m_rowHeight));
    return { m_header->sectionViewportPosition(index.column()), clampedY, m_header->sectionSize(index.column()),
        m_rowHeight };
}

void LogListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.parent() != rootIndex())
        return;
    const bool wasScrollingItself = std::exchange(m_scrollingItself, true);
    const auto restore = qScopeGuard([&] { m_scrollingItself = wasScrollingItself; });
    const int row = index.row();
    const int first = firstShownRow();
    const int page = wholeRowsShown();
    QScrollBar *bar = verticalScrollBar();
    switch (hint) {
    case PositionAtTop:
        bar->setValue(row);
        break;
    case PositionAtBottom:
        bar->setValue(row - page + 1);
        break;
    case PositionAtCenter:
        bar->setValue(row - page / 2);
        break;
    case EnsureVisible:
        if (row < first)
            bar->setValue(row);
        else if (row >= first + page)
            bar->setValue(row - page + 1);
        break;
    }
    // A row is in view at any horizontal offset: moving between rows keeps the part of the
    // long lines the user scrolled to. A cell left or right of the shown part comes into view.
    if (selectionBehavior() == SelectRows)
        return;
    const int left = m_header->sectionPosition(index.column());
    const int right = left + m_header->sectionSize(index.column());
    QScrollBar *across = horizontalScrollBar();
    if (left < across->value())
        across->setValue(left);
    else if (right > across->value() + viewport()->width())
        across->setValue(std::min(left, right - viewport()->width()));
}

QModelIndex LogListView::indexAt(const QPoint &point) const
{
    const int row = rowAtY(point.y());
    const int column = m_header->logicalIndexAt(point.x());
    if (row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

QModelIndex LogListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers /*modifiers*/)
{
    if (!model())
        return {};
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const int column = current.isValid() ? current.column() : m_header->logicalIndex(0);
    // Without a current row (as when the list takes focus) moves start from the rows in
    // view, so the list does not jump away from what the user is looking at.
    const int first = firstShownRow();
    int target = 0;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        target = row < 0 ? first : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        target = row < 0 ? first : row + 1;
        break;
    case MovePageUp:
        target = row < 0 ? first : row - wholeRowsShown();
        break;
    case MovePageDown:
        target = row < 0 ? first + wholeRowsShown() - 1 : row + wholeRowsShown();
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = rows - 1;
        break;
    case MoveLeft:
    case MoveRight: {
        // Rows are selected whole: left and right scroll a wide list instead.
        QScrollBar *across = horizontalScrollBar();
        across->setValue(across->value() + (cursorAction == MoveLeft ? -1 : 1) * across->singleStep());
        return current;
    }
    }
    return model()->index(std::clamp(target, 0, rows - 1), std::max(column, 0), rootIndex());
}

int LogListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int LogListView::verticalOffset() const
{
    return firstShownRow() * m_rowHeight;
}

void LogListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!model() || !selectionModel())
        return;
    const int rows = model()->rowCount(rootIndex());
    const int columns = model()->columnCount(rootIndex());
    if (rows == 0 || columns == 0)
        return;
    const QRect area = rect.normalized();
    const auto rowAt = [&](int y) {
        return int(std::clamp<qint64>(
            qint64(firstShownRow()) + (y < 0 ? (y - m_rowHeight + 1) : y) / m_rowHeight, 0, rows - 1));
    };
    const QItemSelection selection(model()->index(rowAt(area.top()), 0, rootIndex()),
        model()->index(rowAt(area.bottom()), columns - 1, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion LogListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const int first = firstShownRow();
    const int last = first + wholeRowsShown() + 1;
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top > bottom)
            continue;
        region += QRect(0, (top - first) * m_rowHeight, viewport()->width(), (bottom - top + 1) * m_rowHeight);
    }
    return region;
}

void LogListView::paintEvent(QPaintEvent *event)
{
    if (!model())
        return;
    QPainter painter(viewport());
    const int rows = model()->rowCount(rootIndex());
    const int first = firstShownRow();
    const QRect dirty = event->rect();
    const int from = std::max(first, first + dirty.top() / m_rowHeight);
    const int to = std::min(rows - 1, first + dirty.bottom() / m_rowHeight);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();
    const bool active = isActiveWindow();
    for (int row = from; row <= to; ++row) {
        for (int visual = 0; visual < m_header->count(); ++visual) {
            const int column = m_header->logicalIndex(visual);
            if (m_header->isSectionHidden(column))
                continue;
            const QModelIndex index = model()->index(row, column, rootIndex());
            option.rect = visualRect(index);
            if (!option.rect.intersects(dirty))
                continue;
            option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
            if (selectionModel() && selectionModel()->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (focused && current == index)
                option.state |= QStyle::State_HasFocus;
            option.palette.setCurrentColorGroup(active ? QPalette::Active : QPalette::Inactive);
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
}

void LogListView::resizeEvent(QResizeEvent *event)
{
    if (m_logColumns)
        fitDataColumnToWidth();
    QAbstractItemView::resizeEvent(event);
}

void LogListView::updateGeometries()
{
    // The header measures every title for its size hint: asked once, not at every frame.
    if (!m_headerHeight)
        m_headerHeight = m_header->sizeHint().height();
    const int headerHeight = m_header->isHidden() ? 0 : *m_headerHeight;
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect shown = viewport()->geometry();
    m_header->setGeometry(shown.left(), shown.top() - headerHeight, shown.width(), headerHeight);

    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    QScrollBar *down = verticalScrollBar();
    {
        // A range that shrinks pulls the value along; that is not the user scrolling.
        const bool wasScrollingItself = std::exchange(m_scrollingItself, true);
        down->setSingleStep(1);
        down->setPageStep(wholeRowsShown());
        down->setRange(0, std::max(0, rows - wholeRowsShown()));
        m_scrollingItself = wasScrollingItself;
    }

    QScrollBar *across = horizontalScrollBar();
    across->setSingleStep(std::max(1, m_rowHeight));
    across->setPageStep(shown.width());
    across->setRange(0, std::max(0, m_header->length() - shown.width()));
    m_header->setOffset(across->value());
    QAbstractItemView::updateGeometries();
    placeNewRowsIndicator();
}

void LogListView::scrollContentsBy(int dx, int dy)
{
    if (dx != 0)
        m_header->setOffset(horizontalScrollBar()->value());
    if (dy != 0)
        viewport()->scroll(0, dy * m_rowHeight);
    if (dx != 0)
        viewport()->scroll(dx, 0);
}

void LogListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    if (m_logColumns)
        widenDataColumnToRows();
    updateGeometries();
    if (m_followsNewRows) {
        // The scroll range already counts the added rows.
        if (m_holding) {
            m_rowsAddedWhileHolding += end - start + 1;
            showRowsAddedWhileHolding();
        } else {
            setScrollValue(verticalScrollBar()->maximum());
        }
    }
    // Rows that moved up while following were blitted by the scroll, which exposed the rows
    // below them; painted are the new rows. The row that was open until now was marked by
    // dataChanged() if it grew, and the scroll moved that mark along with it.
    const int first = firstShownRow();
    const int from = std::max(first, start);
    if (end >= first && from <= first + wholeRowsShown()) {
        const int top = (from - first) * m_rowHeight;
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
    }
}

void LogListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    // The last row grew.
    if (m_logColumns && widenDataColumnToRows())
        updateGeometries();
}

void LogListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // Taking focus makes the first row current without the user moving anything.
    if (current.isValid() && !m_takingFocus)
        holdStill();
}

void LogListView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!selected.isEmpty())
        holdStill();
}

void LogListView::mousePressEvent(QMouseEvent *event)
{
    // A press on a row holds the list before anything else happens, so the row under the
    // pointer stays under it for the Shift+click that may follow.
    if (indexAt(event->position().toPoint()).isValid())
        holdStill();
    QAbstractItemView::mousePressEvent(event);
}

void LogListView::keyPressEvent(QKeyEvent *event)
{
    QAbstractItemView::keyPressEvent(event);
    if (m_followsNewRows && event->key() == Qt::Key_End)
        followNewRows();
}

void LogListView::focusInEvent(QFocusEvent *event)
{
    const bool wasTakingFocus = std::exchange(m_takingFocus, true);
    QAbstractItemView::focusInEvent(event);
    m_takingFocus = wasTakingFocus;
}

void LogListView::changeEvent(QEvent *event)
{
    QAbstractItemView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_headerHeight.reset();
        forgetLayouts();
        forgetWidestRow();
        fitRowHeightToFont();
        if (m_logColumns)
            widenDataColumnToRows();
        updateGeometries();
        viewport()->update();
    }
}

bool LogListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Resize)
        updateGeometries();
    return QAbstractItemView::viewportEvent(event);
}

bool LogListView::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden header gives its room to the rows.
    if (watched == m_header && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateGeometries();
    if (watched == m_header && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        m_headerHeight.reset();
        updateGeometries();
    }
    return QAbstractItemView::eventFilter(watched, event);
}

void LogListView::forgetLayouts()
{
    // Kept layouts are checked against the text they show, so none is ever stale; these are
    // of rows that are gone or of a font no longer used, and only hold memory.
    m_cells->forgetLayouts();
}

void LogListView::fitRowHeightToFont()
{
    // The height a list item of this font gets, without asking the model for a row.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Xg");
    const int height = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
    m_rowHeight = std::max({ height, fontMetrics().height(), 1 });
}
