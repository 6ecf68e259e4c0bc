#pragma once

#include <QAbstractItemView>

class QHeaderView;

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

    // The current log's habits, off by default. Following: each added row scrolls the list
    // 25 pixels' worth of whole rows, so a list at its end stays there and one scrolled back
    // keeps its distance from the end (or comes closer, with rows under 25 pixels).
    void setFollowsNewRows(bool follow) { m_followsNewRows = follow; }
    // Log columns: Timestamp wide enough for a whole date-time text, Data 400 pixels; at each
    // resize Data takes the width Timestamp leaves.
    void setLogColumns(bool logColumns);
    // The Timestamp text the log columns are sized for; empty: a date-time text of the user's locale.
    void setTimestampSample(const QString &text);

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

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
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int firstShownRow() const;
    // Rows that fit wholly in the viewport: the page of the vertical scroll bar.
    int wholeRowsShown() const;
    int rowAtY(int y) const;
    void fitRowHeightToFont();
    void followAddedRows(int added);
    void sizeLogColumns();
    void fitDataColumnToWidth();

    QHeaderView *m_header = nullptr;
    int m_rowHeight = 1;
    bool m_followsNewRows = false;
    bool m_logColumns = false;
    QString m_timestampSample;
};
