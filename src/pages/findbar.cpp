/*
 * Drives a LogSearch over the target list's lines in short timer slices and turns its answers into
 * a selected row, scrolling and a status text. A new search text, case option, target or model
 * reset goes through restartSearch(), which hands the row count on in rowsChanged() and starts the
 * timer. Each runSlice() searches a little further, tries a waiting next or previous again, and
 * rearms the timer until the search is complete. While the bar is hidden no slice does any
 * searching, and open() starts the search afresh.
 */
#include "findbar.h"

#include "loglistview.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

#include <algorithm>

namespace {

// Returns the widget it names, so a child can be created and named within the constructor's
// initializer list.
template <typename Widget> Widget *named(Widget *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

} // namespace

FindBar::FindBar(QWidget *parent)
    : QWidget(parent)
    , m_field(named(new QLineEdit(this), QStringLiteral("findField")))
    , m_matchCase(named(new QCheckBox(tr("Match case"), this), QStringLiteral("findMatchCase")))
    , m_previousButton(named(new QToolButton(this), QStringLiteral("findPrevious")))
    , m_nextButton(named(new QToolButton(this), QStringLiteral("findNext")))
    , m_status(named(new QLabel(this), QStringLiteral("findStatus")))
{
    setObjectName(QStringLiteral("findBar"));
    setAccessibleName(tr("Find"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto *label = new QLabel(tr("Find:"), this);
    label->setBuddy(m_field);
    m_field->setAccessibleName(tr("Find"));
    m_field->setClearButtonEnabled(true);
    // The filter sees the field's keys before the field does, so Return and Escape reach
    // handleKey() wherever the cursor is in the text.
    m_field->installEventFilter(this);
    m_previousButton->setArrowType(Qt::UpArrow);
    m_previousButton->setToolTip(tr("Previous (Shift+F3)"));
    m_previousButton->setAccessibleName(tr("Previous"));
    m_nextButton->setArrowType(Qt::DownArrow);
    m_nextButton->setToolTip(tr("Next (F3)"));
    m_nextButton->setAccessibleName(tr("Next"));
    auto *closeButton = named(new QToolButton(this), QStringLiteral("findClose"));
    closeButton->setText(tr("Close"));
    closeButton->setAutoRaise(true);
    layout->addWidget(label);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_previousButton);
    layout->addWidget(m_nextButton);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_status, 1);
    layout->addWidget(closeButton);

    // F3 wherever the focus is in the window while the bar is shown.
    new QShortcut(QKeySequence(NextKey), this, this, &FindBar::findNext, Qt::WindowShortcut);
    new QShortcut(QKeySequence(PreviousKey), this, this, &FindBar::findPrevious, Qt::WindowShortcut);

    connect(m_field, &QLineEdit::textChanged, this, &FindBar::restartSearch);
    connect(m_matchCase, &QCheckBox::toggled, this, &FindBar::restartSearch);
    connect(m_nextButton, &QToolButton::clicked, this, &FindBar::findNext);
    connect(m_previousButton, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(closeButton, &QToolButton::clicked, this, &FindBar::closeBar);
    // Single shot with no interval: a slice runs once the event loop has dealt with what was
    // waiting, and runSlice() decides whether another follows.
    m_slices.setSingleShot(true);
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &FindBar::runSlice);
    hide();
}

// Lets go of the old list, its signals and its highlight, before taking the new one. A null view
// leaves neither model nor lines, and restartSearch() then blanks the status. The lines are held
// by plain pointer, so they must live until the target changes or the view is destroyed.
void FindBar::setTarget(LogListView *view, const LogLines *lines)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    if (m_view) {
        disconnect(m_view, nullptr, this, nullptr);
        m_view->setHighlight({}, Qt::CaseInsensitive);
    }
    m_view = view;
    m_model = view ? view->model() : nullptr;
    m_lines = m_model ? lines : nullptr;
    if (m_view)
        connect(m_view, &QObject::destroyed, this, &FindBar::forgetTarget);
    if (m_model) {
        connect(m_model, &QAbstractItemModel::rowsInserted, this, &FindBar::rowsChanged);
        connect(m_model, &QAbstractItemModel::modelReset, this, &FindBar::restartSearch);
        connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) { rowTextChanged(first.row(), last.row()); });
    }
    restartSearch();
}

// Ends in restartSearch() so that the search is given null in place of the lines it was reading.
void FindBar::forgetTarget()
{
    // The view is being destroyed: it is a LogListView no longer, so it is only let go of.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_view.clear();
    m_model.clear();
    m_lines = nullptr;
    restartSearch();
}

void FindBar::open()
{
    // Read before show() changes it. A bar that is already open keeps its search and its count.
    const bool wasHidden = isHidden();
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    if (wasHidden)
        restartSearch();
}

void FindBar::closeBar()
{
    hide();
    if (m_view)
        m_view->setHighlight({}, Qt::CaseInsensitive);
    m_slices.stop();
    // A press still waiting for its answer is dropped, so it cannot move the list's selection
    // after the bar has closed.
    m_pending = Direction::None;
    if (m_view)
        m_view->setFocus(Qt::OtherFocusReason);
}

void FindBar::findNext()
{
    find(Direction::Next);
}

void FindBar::findPrevious()
{
    find(Direction::Previous);
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

// Returning true keeps the key from the field; false lets the field type or move as usual.
bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

// Serves both the field's keys, through the filter, and keys that reach the bar itself. It returns
// true when the key was used.
bool FindBar::handleKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        closeBar();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        find(event->modifiers() & Qt::ShiftModifier ? Direction::Previous : Direction::Next);
        break;
    default:
        return false;
    }
    event->accept();
    return true;
}

// A waiting next or previous belongs to the old search and is dropped. The search is given its new
// text even while the bar is hidden, but no slice is started then.
void FindBar::restartSearch()
{
    m_pending = Direction::None;
    const Qt::CaseSensitivity sensitivity = m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    m_search.start(m_lines, m_field->text(), sensitivity);
    // The list marks what the bar finds while the bar is open.
    if (m_view)
        m_view->setHighlight(isHidden() ? QString() : m_field->text(), sensitivity);
    if (isHidden() || !m_model) {
        m_slices.stop();
        setStatus({});
        return;
    }
    rowsChanged();
}

// Also runs for each batch of inserted rows, so a search that was complete goes on over the new
// ones. A timer already waiting is left alone.
void FindBar::rowsChanged()
{
    if (isHidden() || !m_model)
        return;
    m_search.setRowCount(m_model->rowCount());
    if (!m_slices.isActive())
        m_slices.start();
}

void FindBar::rowTextChanged(int first, int last)
{
    // Only the current log's last row grows; more than a row changed is a new locale.
    if (first != last) {
        // FrozenLogModel, for one, reports its whole range when a display option changes, and
        // results for the old text no longer hold.
        restartSearch();
        return;
    }
    m_search.recheck(first);
    if (isVisible()) {
        resolvePending();
        showStatus();
    }
}

void FindBar::runSlice()
{
    if (isHidden())
        return;
    m_search.runFor(m_sliceBudget);
    resolvePending();
    // The timer fired once and is now idle, so it has to be started again while rows remain to be
    // searched.
    if (!m_search.isComplete())
        m_slices.start();
    showStatus();
}

// Records the request and tries it at once; if the search cannot tell yet, a later slice answers
// it. A second press replaces one still waiting. With row 5 selected both directions start from 5;
// with row 5 merely current, next starts from 4 and previous from 6, so that row 5 itself can be
// found. With no current row, previous starts from the row count, past the last row.
void FindBar::find(Direction direction)
{
    if (isHidden() || !m_view || !m_search.isActive())
        return;
    m_pending = direction;
    // From the found (selected) row on; a row that is only current (focus) is searched too.
    const qsizetype row = currentRow();
    const bool found = isFound(row);
    if (direction == Direction::Next)
        m_pendingFrom = found ? row : row - 1;
    else
        m_pendingFrom = row < 0 ? m_search.rowCount() : found ? row : row + 1;
    resolvePending();
    showStatus();
}

void FindBar::resolvePending()
{
    if (m_pending == Direction::None)
        return;
    const qsizetype row
        = m_pending == Direction::Next ? m_search.next(m_pendingFrom) : m_search.previous(m_pendingFrom);
    // The request stays in place for the next slice. Any other answer ends it, and a negative one
    // leaves the selection where it was.
    if (row == LogSearch::NotKnownYet)
        return;
    m_pending = Direction::None;
    if (row >= 0)
        goTo(row);
}

void FindBar::goTo(qsizetype row)
{
    if (!m_view || !m_model || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(int(row), 0);
    // Selecting the row as well as making it current is what isFound() looks for, so the next
    // search goes on from here instead of finding this row again.
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Scrolled just into view, a match sits on the list's edge with nothing around it. Unless
    // it already has a few rows of context on both sides, it goes to the middle.
    const QRect place = m_view->visualRect(index);
    // With rows 20 pixels high and 3 rows of context, 60 pixels are taken off the top and bottom:
    // in a viewport 400 high, a row centred between 60 and 339 stays where it is. A row with an
    // empty rectangle is scrolled to as well.
    const int context = ContextRows * std::max(place.height(), 1);
    const QRect withContext = m_view->viewport()->rect().adjusted(0, context, 0, -context);
    if (place.isEmpty() || !withContext.contains(place.center()))
        m_view->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

qsizetype FindBar::currentRow() const
{
    const QModelIndex current = m_view ? m_view->currentIndex() : QModelIndex();
    return current.isValid() ? current.row() : -1;
}

// Looks at the selection alone, so a row the user clicked counts just like one the search went to.
bool FindBar::isFound(qsizetype row) const
{
    return row >= 0 && m_view && m_view->selectionModel()->isRowSelected(int(row));
}

QString FindBar::statusText() const
{
    return m_status->text();
}

// The order of the tests matters: "No match" may be said only once the search is complete. With 7
// matches and the second one current and selected it reads "row 2 of 7"; if that row is not
// selected, or is no match, it reads "7 rows".
void FindBar::showStatus()
{
    if (!m_search.isActive()) {
        setStatus({});
    } else if (!m_search.isComplete()) {
        setStatus(tr("Searching\u2026 %1 %").arg(m_search.percentDone()));
    } else if (m_search.matchCount() == 0) {
        setStatus(tr("No match"));
    } else if (const qsizetype number = m_search.matchNumber(currentRow()); number > 0 && isFound(currentRow())) {
        setStatus(tr("row %1 of %2").arg(number).arg(m_search.matchCount()));
    } else {
        setStatus(m_search.matchCount() == 1 ? tr("1 row") : tr("%1 rows").arg(m_search.matchCount()));
    }
}

// An unchanged text returns early, so statusChanged is not emitted again by slices that make no
// visible progress.
void FindBar::setStatus(const QString &text)
{
    if (text == m_status->text())
        return;
    m_status->setText(text);
    emit statusChanged(text);
}
