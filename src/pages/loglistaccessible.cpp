/*
 * Presents the log list to assistive technology as a table whose cells are created on demand. The
 * table numbers its children row by row, with the column headers first while they are shown, and
 * child() and cellAt() convert between that number and a row and column. Each cell holds only its
 * position and a guarded pointer to the view, and reads text, place and state from there when
 * asked. Cells are registered with QAccessible and the table caches their ids, so a position keeps
 * its interface until a model change or the table's end drops them all.
 */
#include "loglistaccessible.h"

#include "loglistview.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace {

// A cell of the list, or of its column header row when `row` is -1.
class LogCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    LogCellAccessible(LogListView *view, int row, int column)
        : m_view(view)
        , m_row(row)
        , m_column(column)
    { }

    bool isValid() const override
    {
        // The guarded pointer turns null once the view is destroyed. Header cells pass the row
        // test with -1, while a cell whose row has gone since fails it.
        return m_view && m_view->model() && m_column < m_view->model()->columnCount()
            && m_row < m_view->model()->rowCount();
    }
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int /*index*/) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface * /*unused*/) const override { return -1; }
    QAccessibleInterface *childAt(int /*x*/, int /*y*/) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !isValid())
            return {};
        const QAbstractItemModel *model = m_view->model();
        if (isHeader())
            return model->headerData(m_column, Qt::Horizontal, Qt::DisplayRole).toString();
        return model->data(model->index(m_row, m_column), Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text /*t*/, const QString & /*text*/) override { }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        if (isHeader()) {
            const QHeaderView *header = m_view->horizontalHeader();
            // The section position already takes the horizontal scrolling into account, so a
            // header scrolled off to the left gets a place left of the list.
            const QPoint topLeft = header->mapToGlobal(QPoint(header->sectionViewportPosition(m_column), 0));
            return { topLeft, QSize(header->sectionSize(m_column), header->height()) };
        }
        const QRect shown = m_view->visualRect(m_view->model()->index(m_row, m_column));
        return { m_view->viewport()->mapToGlobal(shown.topLeft()), shown.size() };
    }

    QAccessible::Role role() const override { return isHeader() ? QAccessible::ColumnHeader : QAccessible::Cell; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        // Must come first: everything below uses the view and its model, which may be gone.
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        if (isHeader()) {
            state.invisible = m_view->horizontalHeader()->isHidden();
            return state;
        }
        const QModelIndex index = m_view->model()->index(m_row, m_column);
        const QRect shown = m_view->visualRect(index);
        // visualRect() clamps rows far away to just outside the viewport and gives an empty
        // rectangle for a hidden column, so both count as invisible here.
        state.invisible = !shown.intersects(m_view->viewport()->rect());
        state.offscreen = state.invisible;
        state.selectable = true;
        state.multiSelectable = true;
        state.extSelectable = true;
        state.readOnly = true;
        state.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(index);
        state.focusable = true;
        state.focused = m_view->hasFocus() && m_view->currentIndex() == index;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed because the caller gets a bare void pointer, and the table-cell base
        // lies at another address than the object's first base. Header cells offer no such
        // interface.
        return type == QAccessible::TableCellInterface && !isHeader()
            ? static_cast<QAccessibleTableCellInterface *>(this)
            : nullptr;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        if (!isValid() || m_view->horizontalHeader()->isHidden())
            return {};
        // Asking the table, rather than making a cell here, returns the cached header. Row -1 is
        // accepted because the header was just found to be shown.
        QAccessibleTableInterface *table = parent()->tableInterface();
        return { table->cellAt(-1, m_column) };
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    bool isHeader() const { return m_row < 0; }

    QPointer<LogListView> m_view;
    int m_row;
    int m_column;
};

} // namespace

LogListAccessible::LogListAccessible(LogListView *view)
    : QAccessibleWidget(view, QAccessible::Table)
{ }

LogListAccessible::~LogListAccessible()
{
    // The cells belong to QAccessible's registry, not to this object, so they would outlive the
    // table if not deleted here.
    forgetChildren();
}

QAccessibleInterface *LogListAccessible::create(const QString &className, QObject *object)
{
    if (className == QLatin1String("LogListView"))
        if (auto *view = qobject_cast<LogListView *>(object))
            return new LogListAccessible(view);
    // Null lets Qt go on to its other factories.
    return nullptr;
}

LogListView *LogListAccessible::view() const
{
    // The constructor takes only a LogListView, so the unchecked cast holds.
    return static_cast<LogListView *>(widget());
}

int LogListAccessible::headerRows() const
{
    // This offset separates model rows from child rows; child() subtracts it and cellAt() adds it,
    // and the two must agree.
    return view()->horizontalHeader()->isHidden() ? 0 : 1;
}

int LogListAccessible::columnCount() const
{
    return view()->model() ? view()->model()->columnCount() : 0;
}

int LogListAccessible::rowCount() const
{
    return view()->model() ? view()->model()->rowCount() : 0;
}

int LogListAccessible::childCount() const
{
    // Capped where a huge log would overflow an int of children.
    const qint64 count = qint64(rowCount() + headerRows()) * columnCount();
    return int(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

QAccessibleInterface *LogListAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || index >= childCount() || columns == 0)
        return nullptr;
    if (const auto known = m_children.constFind(index); known != m_children.constEnd())
        return QAccessible::accessibleInterface(*known);
    // With two columns and a shown header, index 5 is row 5 / 2 - 1 = 1, column 1, and indexes 0
    // and 1 are the headers at row -1. With the header hidden, index 5 is row 2.
    auto *cell = new LogCellAccessible(view(), index / columns - headerRows(), index % columns);
    // Registering hands the cell to QAccessible; only the id is kept, and forgetChildren() deletes
    // the cell through it.
    m_children.insert(index, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

// A reverse lookup that walks the cache, so its cost grows with the number of cells made. Null or
// an uncached cell gives -1.
int LogListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Every cell is made by child(), so the cache knows it.
    return child ? m_children.key(QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child)), -1) : -1;
}

QAccessibleInterface *LogListAccessible::childAt(int x, int y) const
{
    const QPoint inViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(inViewport);
    // Points past the last row or above the viewport, where the header stands, have no index and
    // give null.
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

void *LogListAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface *LogListAccessible::cellAt(int row, int column) const
{
    // Row -1 is valid only while the header is shown.
    if (row < -headerRows() || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    // The inverse of child(): with two columns and a header, row 1, column 1 is (1 + 1) * 2 + 1 =
    // 5.
    return child((row + headerRows()) * columnCount() + column);
}

QString LogListAccessible::columnDescription(int column) const
{
    return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString() : QString();
}

int LogListAccessible::selectedCellCount() const
{
    return selectedRowCount() * columnCount();
}

int LogListAccessible::selectedRowCount() const
{
    // Counts rows selected across all their columns, so selectedCellCount() can simply multiply by
    // the column count.
    return view()->selectionModel() ? int(view()->selectionModel()->selectedRows().size()) : 0;
}

QList<QAccessibleInterface *> LogListAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    for (const int row : selectedRows())
        for (int column = 0; column < columnCount(); ++column)
            cells.append(cellAt(row, column));
    return cells;
}

QList<int> LogListAccessible::selectedRows() const
{
    QList<int> rows;
    if (view()->selectionModel())
        for (const QModelIndex &index : view()->selectionModel()->selectedRows())
            rows.append(index.row());
    // The selection model gives no fixed order; sorting makes selectedCells() run from top to
    // bottom too.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool LogListAccessible::isRowSelected(int row) const
{
    return view()->selectionModel() && view()->model() && view()->selectionModel()->isRowSelected(row, QModelIndex());
}

bool LogListAccessible::selectRow(int row)
{
    return changeRowSelection(row, QItemSelectionModel::Select);
}

bool LogListAccessible::unselectRow(int row)
{
    return changeRowSelection(row, QItemSelectionModel::Deselect);
}

bool LogListAccessible::changeRowSelection(int row, QItemSelectionModel::SelectionFlag change)
{
    if (!view()->selectionModel() || row < 0 || row >= rowCount())
        return false;
    // The Rows flag widens the first column's index to the whole row, and without a Clear flag the
    // other selected rows stay as they are. Newly selecting a row also makes a list that follows
    // new rows hold still, through its selectionChanged().
    view()->selectionModel()->select(view()->model()->index(row, 0), change | QItemSelectionModel::Rows);
    return true;
}

void LogListAccessible::modelChange(QAccessibleTableModelChangeEvent *event)
{
    // Rows are added at the end: the cells made so far keep their places. Anything else
    // (a cleared log) moves or removes cells, and they are made again when asked for.
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::DataChanged)
        return;
    // The row count here includes the added rows. Rows 100 to 109 added to make 110 pass, as 100
    // >= 110 - 10; ten rows inserted at 50 do not, and the cells are dropped.
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::RowsInserted
        && event->firstRow() >= rowCount() - (event->lastRow() - event->firstRow() + 1))
        return;
    forgetChildren();
}

void LogListAccessible::forgetChildren()
{
    // Deletes the cells themselves, so a pointer obtained from child() must not be used after
    // this. Clearing the cache then keeps child() from looking up ids that no longer exist.
    for (const QAccessible::Id id : std::as_const(m_children))
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
}
