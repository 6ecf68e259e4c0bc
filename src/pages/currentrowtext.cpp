/*
 * Keeps a read-only line edit in step with the view's current row. A new current row, changed data
 * covering the shown row and a model reset each lead to showRow(), and m_shownRow tells it whether
 * it is refreshing the same row or turning to another.
 */
#include "currentrowtext.h"

#include "loglistview.h"
#include "rowmodel.h"

#include <QItemSelectionModel>
#include <QLocale>

CurrentRowText::CurrentRowText(const LogListView &view, const RowModel &rows, QWidget *parent)
    : QLineEdit(parent)
    , m_view(view)
    , m_rows(rows)
{
    setReadOnly(true);
    // QLineEdit's own default limit of 32767 characters would cut the text before ShownLimit.
    setMaxLength(int(ShownLimit) + 200); // room for the note on what was left out
    setPlaceholderText(tr("The whole Data of the current row shows here"));
    setAccessibleName(tr("Current row's Data"));

    connect(m_view.selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) { showRow(current.isValid() ? current.row() : -1); });
    connect(&m_rows, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
            if (m_shownRow >= topLeft.row() && m_shownRow <= bottomRight.row())
                showRow(m_shownRow);
        });
    connect(&m_rows, &QAbstractItemModel::modelReset, this, [this] { showRow(-1); });
}

void CurrentRowText::showRow(int row)
{
    const bool sameRow = row == m_shownRow;
    m_shownRow = row;
    if (row < 0 || row >= m_rows.rowCount()) {
        clear();
        return;
    }
    const qsizetype length = m_rows.dataCharCount(row);
    QString text = m_rows.dataText(row, ShownLimit);
    if (length > ShownLimit)
        text += tr(" … %1 more characters: Export saves the whole row").arg(QLocale().toString(length - ShownLimit));
    // A row that grew keeps the user's place and selection in it.
    const int cursor = cursorPosition();
    // setText() drops the selection and moves the cursor to the end, so both are read before it.
    const int selectionFrom = selectionStart();
    const int selectionSize = selectionLength();
    setText(text);
    // selectionStart() is -1 when nothing is selected; then the cursor alone is put back, or sent
    // to 0 for another row.
    if (sameRow && selectionFrom >= 0)
        setSelection(selectionFrom, selectionSize);
    else
        setCursorPosition(sameRow ? cursor : 0);
}
