// Archived pages, export and copy.
#include "form1.h"

#include "archivedpage.h"
#include "capturesession.h"
#include "datetimetext.h"
#include "frozenlogmodel.h"
#include "logexport.h"
#include "loglistview.h"
#include "rowmodel.h"
#include "tcolor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QTabWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

// A page is added only when the session hands over a log. Without one, the tabs and MemoList stay
// as they were.
void Form1::NewPageExecute()
{
    if (std::optional<ArchivedLog> log = m_session->archiveLog())
        addArchivedPage(std::move(*log));
}

void Form1::addArchivedPage(ArchivedLog log)
{
    // The page takes the rows themselves: archiving copies nothing, whatever the log's size.
    auto *page = new ArchivedPage(std::move(log.rows), TColor::toColor(m_listBackgroundColor, palette()));
    // The tab widget's signals stay blocked until the method returns, so adding the tab reports no
    // page change.
    const QSignalBlocker blockPageChange(PageControl);
    const QString caption = timeText(log.startTime.time());
    page->setAccessibleName(caption);
    PageControl->addTab(page, caption);

    // Tag is the slot that the next line fills, so it has to be read before the list grows: with
    // two entries, Tag becomes 2 and the control lands in MemoList[2]. Closing a page removes no
    // slot, which keeps the Tags of the other pages right for exportPageTo().
    page->Tag = int(MemoList.size());
    MemoList.emplace_back(page->textControl());
}

void Form1::ClosePageExecute()
{
    const int index = PageControl->currentIndex();
    // Index 0 is the running log, which cannot be closed, and -1 means there is no page at all.
    if (index <= 0)
        return;
    QWidget *page = PageControl->widget(index);
    {
        const QSignalBlocker blockPageChange(PageControl);
        PageControl->removeTab(index);
        // removeTab() only takes the page out of the tabs, so the widget has to be deleted here.
        // Its right-hand neighbour now has the same index: closing 2 of four tabs leaves three and
        // selects 2, while closing 3 selects 0.
        delete page;
        // The right-hand neighbour, wrapping round to "Current".
        PageControl->setCurrentIndex(index < PageControl->count() ? index : 0);
    }
    // Called by hand because the signals were blocked above. It runs once, with the final page
    // already chosen.
    PageControlChange();
}

void Form1::PageControlChange()
{
    bindClearClose(PageControl->currentWidget() == TabSheetStartup ? NewPage : ClosePage);
}

void Form1::ButtonExportClick()
{
    if (!m_lastExportPath.isEmpty())
        SaveDialog1->selectFile(m_lastExportPath);
    if (!m_lastExportFilter.isEmpty())
        SaveDialog1->selectNameFilter(m_lastExportFilter);
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty())
        return;
    // Remembered before the export starts, so the next dialog opens with this choice however the
    // writing goes.
    m_lastExportPath = SaveDialog1->selectedFiles().constFirst();
    m_lastExportFilter = SaveDialog1->selectedNameFilter();
    exportPageTo(m_lastExportPath);
}

namespace {

// A few thousand lines at a time: a large log is never held twice.
void writeLines(const QString &path, qsizetype count,
    const std::function<void(QByteArray &out, qsizetype first, qsizetype last)> &appendLines)
{
    qsizetype next = 0;
    LogExport::writePieces(path, [&](QByteArray &piece) {
        if (next >= count)
            return false;
        // `last` is inclusive. For 10000 lines the pieces are 0 to 8191 and 8192 to 9999; then
        // `next` is 10000 and the callback returns false. A count of 0 gives no piece.
        const qsizetype last = std::min<qsizetype>(next + 8192, count) - 1;
        appendLines(piece, next, last);
        next = last + 1;
        return true;
    });
}

} // namespace

void Form1::exportPageTo(const QString &path)
{
    if (PageControl->currentWidget() == TabSheetStartup) {
        const RowModel &rows = m_session->rows();
        writeLines(path, rows.storedRowCount(), [&rows](QByteArray &out, qsizetype first, qsizetype last) {
            rows.appendLogLines(out, first, last, "\r\n");
        });
        return;
    }
    const auto *page = qobject_cast<ArchivedPage *>(PageControl->currentWidget());
    // Tag is signed, so it is tested for a negative value before the cast to size_t. The slot
    // itself may also be empty.
    if (!page || page->Tag < 0 || size_t(page->Tag) >= MemoList.size() || !MemoList[size_t(page->Tag)])
        return;
    const FrozenLogModel &log = MemoList[size_t(page->Tag)]->log();
    writeLines(path, log.lineCount(), [&log](QByteArray &out, qsizetype first, qsizetype last) {
        log.appendLines(out, first, last, "\r\n");
    });
}

void Form1::Copy1Click()
{
    QList<int> selected;
    for (const QModelIndex &index : ListView->selectionModel()->selectedRows())
        selected.append(index.row());
    // The selection model promises no order for its rows, so sorting puts the copied lines in list
    // order.
    std::sort(selected.begin(), selected.end());
    QByteArray text;
    for (const int row : std::as_const(selected))
        m_session->rows().appendLogLines(text, row, row, "\n");
    QApplication::clipboard()->setText(QString::fromLocal8Bit(text));
}

void Form1::SelectAll1Click()
{
    // selectAll() covers the rows the model has at that moment, so publish() must run before it.
    m_session->rows().publish();
    ListView->selectAll();
}
