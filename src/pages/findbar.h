#pragma once

#include "logsearch.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class LogLines;
class LogListView;
class QAbstractItemModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The find bar over a log list: a text, Match case, next and previous, and how many rows
// match. It searches the list's lines in time slices on a zero timer, so the window stays
// live over millions of rows, and keeps counting as rows arrive. The row it finds is
// selected and made current as a click would, and stays so when the bar closes.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    // How long a slice of searching keeps the window busy, at most about.
    static constexpr std::chrono::milliseconds SliceBudget { 15 };
    // Rows kept in view above and below a found row, where the list is tall enough.
    static constexpr int ContextRows = 3;
    // Its keys: wherever the focus is in the window (next and previous while the bar is shown),
    // and shown beside the list's menu entries.
    static constexpr QKeyCombination OpenKey = Qt::CTRL | Qt::Key_F;
    static constexpr QKeyCombination NextKey { Qt::Key_F3 };
    static constexpr QKeyCombination PreviousKey = Qt::SHIFT | Qt::Key_F3;

    explicit FindBar(QWidget *parent = nullptr);

    // The list to search and the lines it shows; a page change hands over the new page's.
    void setTarget(LogListView *view, const LogLines *lines);
    // Shows the bar with the text field focused and selected.
    void open();
    // Hides the bar and gives the focus back to the list.
    void closeBar();
    void findNext();
    void findPrevious();

    QString statusText() const;
    const LogSearch &search() const { return m_search; }
    // For tests: a slice of 0 searches one step at a time (see LogSearch::step()).
    void setSliceBudget(std::chrono::nanoseconds budget) { m_sliceBudget = budget; }

signals:
    // The match count or progress text changed.
    void statusChanged(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void forgetTarget();
    enum class Direction { None, Next, Previous };

    bool handleKey(QKeyEvent *event);
    void restartSearch();
    void rowsChanged();
    void rowTextChanged(int first, int last);
    void runSlice();
    void find(Direction direction);
    void resolvePending();
    void goTo(qsizetype row);
    qsizetype currentRow() const;
    // Whether the row is selected, as find leaves the row it went to.
    bool isFound(qsizetype row) const;
    void showStatus();
    void setStatus(const QString &text);

    QLineEdit *m_field = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QLabel *m_status = nullptr;
    QPointer<LogListView> m_view;
    QPointer<QAbstractItemModel> m_model;
    const LogLines *m_lines = nullptr;
    LogSearch m_search;
    QTimer m_slices;
    std::chrono::nanoseconds m_sliceBudget = SliceBudget;
    // Next or previous pressed before the search could tell, and the row it started from.
    Direction m_pending = Direction::None;
    qsizetype m_pendingFrom = -1;
};
