#pragma once

#include <QAbstractItemView>

#include <optional>

class LogCellDelegate;
class QHeaderView;
class QToolButton;

// A list of log rows under a header of columns, every row one line of the font high.
// Everything it needs to know about the rows is arithmetic on the row count: it keeps no
// per-row layout (as the tree and table views do: an array over all rows, walked again
// whenever rows are added), so adding rows, painting and scrolling cost the same at ten
// thousand rows as at ten million, and a cleared log gives all its memory back.
class LogListView : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit LogListView(QWidget *parent = nullptr);

    QHeaderView *horizontalHeader() const { return m_header; }
    int rowHeight() const { return m_rowHeight; }

    // The current log's habits, off by default.
    // Following: while following, added rows keep the list at its end. The list holds still
    // instead as soon as the user scrolls away from the end, presses on a row, moves the
    // current row or selects, so nothing moves under the pointer; an indicator over the
    // list counts the rows that arrived since and brings the list back to the end when
    // pressed. End, Ctrl+End and scrolling to the bottom follow again, as does a cleared log.
    void setFollowsNewRows(bool follow);
    bool isHoldingStill() const { return m_holding; }
    qsizetype rowsAddedWhileHolding() const { return m_rowsAddedWhileHolding; }
    // Scrolls to the end and follows new rows again.
    void followNewRows();
    // Log columns: Timestamp wide enough for a whole date-time text, Data 400 pixels; at each
    // resize Data takes the width Timestamp leaves, and never less than the widest row
    // shown needs, so a long row can be scrolled to sideways.
    void setLogColumns(bool logColumns);
    // The Timestamp text the log columns are sized for; empty: a date-time text of the user's locale.
    void setTimestampSample(const QString &text);
    // The rows show other texts (a display option changed): kept layouts and the widest row's
    // width are dropped and the columns fit the new texts.
    void displayChanged();
    // Marks every place this text is shown in the rows (a find's text); empty: none.
    void setHighlight(const QString &text, Qt::CaseSensitivity sensitivity);

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

signals:
    // Following stopped (true) or started again (false).
    void holdingChanged(bool holding);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex & /*index*/) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int firstShownRow() const;
    // Rows that fit wholly in the viewport: the page of the vertical scroll bar.
    int wholeRowsShown() const;
    int rowAtY(int y) const;
    void fitRowHeightToFont();
    // Drops the cell layouts the delegate keeps.
    void forgetLayouts();
    void holdStill();
    void scrolledByUser(int value);
    void setScrollValue(int value);
    void showRowsAddedWhileHolding();
    void placeNewRowsIndicator();
    void sizeLogColumns();
    void fitDataColumnToWidth();
    // Widens Data to the widest row shown when that grew; true when it did.
    bool widenDataColumnToRows();
    int widestDataWidth();
    void forgetWidestRow();

    QHeaderView *m_header = nullptr;
    std::optional<int> m_headerHeight; // the header's size hint, while its font and titles stay
    LogCellDelegate *m_cells = nullptr; // the list's own delegate, even while another paints
    int m_rowHeight = 1;
    bool m_followsNewRows = false;
    bool m_holding = false;
    bool m_scrollingItself = false; // our own scroll-bar changes are not the user's
    bool m_takingFocus = false;
    qsizetype m_rowsAddedWhileHolding = 0;
    QToolButton *m_newRowsIndicator = nullptr;
    bool m_logColumns = false;
    // The longest row as last measured: which row, its shown length, and its width in pixels.
    qsizetype m_measuredRow = -1;
    qsizetype m_measuredLength = 0;
    int m_widestDataWidth = 0;
    QString m_timestampSample;
};
