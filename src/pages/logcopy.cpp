/*
 * Gathers the selected row numbers, sorts them and has the log append each row's line to one byte
 * array; the clipboard copy decodes those bytes with the local 8-bit encoding.
 */
#include "logcopy.h"

#include "loglines.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>

#include <algorithm>

namespace LogCopy {

QByteArray selectedLines(const LogLines &lines, const QItemSelectionModel &selection)
{
    QList<int> rows;
    const QModelIndexList selected = selection.selectedRows();
    rows.reserve(selected.size());
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    // selectedRows() promises no row order: row 7 picked before row 3 must still come out as 3, 7.
    std::sort(rows.begin(), rows.end());
    QByteArray text;
    for (const int row : std::as_const(rows))
        lines.appendLines(text, row, row, "\n");
    return text;
}

void copySelectedLines(const LogLines &lines, const QItemSelectionModel &selection)
{
    QGuiApplication::clipboard()->setText(QString::fromLocal8Bit(selectedLines(lines, selection)));
}

} // namespace LogCopy
