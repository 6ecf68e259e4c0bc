// Archived pages, export and copy.
#include "form1.h"

#include "archivedpage.h"
#include "datetimetext.h"
#include "frozenlogmodel.h"
#include "logexport.h"
#include "rowassembler.h"
#include "rowmodel.h"
#include "tcolor.h"
#include "loglistview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QTabWidget>

#include <algorithm>

void Form1::NewPageExecute()
{
    const qsizetype rowCount = m_rows->storedRowCount();
    if (rowCount == 0)
        return;

    // The page's text is built in one piece and the list is emptied once: archiving a
    // million rows is one quick step, not a million small ones.
    QByteArray text;
    m_rows->appendLogLines(text, 0, rowCount - 1, "\n");
    auto *page = new ArchivedPage(std::move(text), TColor::toColor(m_listBackgroundColor, palette()));
    const QSignalBlocker blockPageChange(PageControl);
    const QString caption = timeText(m_assembler->LogStartTime().time());
    page->setAccessibleName(caption);
    PageControl->addTab(page, caption);
    m_assembler->clearLog();

    page->Tag = int(MemoList.size());
    MemoList.emplace_back(page->textControl());
}

void Form1::ClosePageExecute()
{
    const int index = PageControl->currentIndex();
    if (index <= 0)
        return;
    QWidget *page = PageControl->widget(index);
    {
        const QSignalBlocker blockPageChange(PageControl);
        PageControl->removeTab(index);
        delete page;
        // The right-hand neighbour, wrapping round to "Current".
        PageControl->setCurrentIndex(index < PageControl->count() ? index : 0);
    }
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
    m_lastExportPath = SaveDialog1->selectedFiles().constFirst();
    m_lastExportFilter = SaveDialog1->selectedNameFilter();
    exportPageTo(m_lastExportPath);
}

void Form1::exportPageTo(const QString &path)
{
    if (PageControl->currentWidget() == TabSheetStartup) {
        // A few thousand rows at a time: a large log is never held twice.
        const qsizetype count = m_rows->storedRowCount();
        qsizetype next = 0;
        LogExport::writePieces(path, [this, count, &next](QByteArray &piece) {
            if (next >= count)
                return false;
            const qsizetype last = std::min<qsizetype>(next + 8192, count) - 1;
            m_rows->appendLogLines(piece, next, last, "\r\n");
            next = last + 1;
            return true;
        });
        return;
    }
    const auto *page = qobject_cast<ArchivedPage *>(PageControl->currentWidget());
    if (!page || page->Tag < 0 || size_t(page->Tag) >= MemoList.size() || !MemoList[size_t(page->Tag)])
        return;
    LogExport::writeLfLinesFile(path, MemoList[size_t(page->Tag)]->log().text());
}

void Form1::Copy1Click()
{
    QList<int> selected;
    for (const QModelIndex &index : ListView->selectionModel()->selectedRows())
        selected.append(index.row());
    std::sort(selected.begin(), selected.end());
    QByteArray text;
    for (const int row : std::as_const(selected))
        m_rows->appendLogLines(text, row, row, "\n");
    QApplication::clipboard()->setText(QString::fromLocal8Bit(text));
}

void Form1::SelectAll1Click()
{
    m_rows->publish();
    ListView->selectAll();
}
