#pragma once

#include <QLineEdit>

class LogListView;
class RowModel;

// A read-only line under the current log showing the whole Data of the list's current row:
// a cell shows only what fits (and at most RowModel::DisplayLimit characters), and a row
// without line ends can be far longer. The text can be selected and copied. It is made only
// when the current row changes or grows, so painting the list costs nothing more.
class CurrentRowText : public QLineEdit
{
    Q_OBJECT

public:
    // Longer Data is cut here and the line says so: laying out a line of millions of
    // characters would stall the window each time a growing row changes.
    static constexpr qsizetype ShownLimit = 65536;

    CurrentRowText(const LogListView &view, const RowModel &rows, QWidget *parent = nullptr);

private:
    void showRow(int row);

    const LogListView &m_view;
    const RowModel &m_rows;
    int m_shownRow = -1;
};
