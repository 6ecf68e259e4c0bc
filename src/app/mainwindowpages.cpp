// Archived pages, export and copy.
#include "mainwindow.h"

#include "fixedtexts.h"

#include "archivedlogsummary.h"
#include "archivedpage.h"
#include "capturesession.h"
#include "datetimetext.h"
#include "findbar.h"
#include "frozenlogmodel.h"
#include "logcopy.h"
#include "logexport.h"
#include "loglistview.h"
#include "mousepressbutton.h"
#include "rowlogfile.h"
#include "rowmodel.h"
#include "tcolor.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QShortcut>
#include <QTabWidget>

#include <optional>
#include <utility>

void MainWindow::archiveLog()
{
    if (std::optional<ArchivedLog> log = m_session->archiveLog())
        addArchivedPage(std::move(*log));
}

void MainWindow::addArchivedPage(ArchivedLog log)
{
    // The buttons still show the port and rate the log ran on: a change archives first.
    const QString summary
        = log.rows ? archivedLogSummary(*log.rows, m_portButton->text(), m_baudButton->text()) : QString();
    // The page takes the rows themselves: archiving copies nothing, whatever the log's size.
    auto *page = new ArchivedPage(std::move(log.rows), TColor::toColor(m_listBackgroundColor, palette()));
    const QSignalBlocker blockPageChange(m_pages);
    const QString caption = timeText(log.startTime.time());
    page->setAccessibleName(caption);
    m_pages->setTabToolTip(m_pages->addTab(page, caption), summary);
}

void MainWindow::closeCurrentPage()
{
    const int index = m_pages->currentIndex();
    if (index <= 0)
        return;
    QWidget *page = m_pages->widget(index);
    {
        const QSignalBlocker blockPageChange(m_pages);
        m_pages->removeTab(index);
        delete page;
        // The right-hand neighbour, wrapping round to "Current".
        m_pages->setCurrentIndex(index < m_pages->count() ? index : 0);
    }
    currentPageChanged();
}

void MainWindow::currentPageChanged()
{
    bindClearClose(m_pages->currentWidget() == m_currentPage ? m_archiveAction : m_closePageAction);
    retargetFind();
}

void MainWindow::exportCurrentPage()
{
    if (!m_lastExportPath.isEmpty())
        m_exportDialog->selectFile(m_lastExportPath);
    if (!m_lastExportFilter.isEmpty())
        m_exportDialog->selectNameFilter(m_lastExportFilter);
    if (m_exportDialog->exec() != QDialog::Accepted || m_exportDialog->selectedFiles().isEmpty())
        return;
    m_lastExportPath = m_exportDialog->selectedFiles().constFirst();
    m_lastExportFilter = m_exportDialog->selectedNameFilter();
    // Replacing the file being logged to would leave the logger appending to a removed file.
    if (m_rowLog->writesTo(m_lastExportPath))
        throw ExportError(FixedText::Export::isLogFile.toString().arg(QFileInfo(m_lastExportPath).absoluteFilePath()));
    if (const LogLines *lines = currentPageLines())
        LogExport::writeLines(m_lastExportPath, *lines);
}

const LogLines *MainWindow::currentPageLines() const
{
    if (m_pages->currentWidget() == m_currentPage)
        return &m_session->rows();
    const auto *page = qobject_cast<const ArchivedPage *>(m_pages->currentWidget());
    return page ? &page->log() : nullptr;
}

LogListView *MainWindow::currentPageView() const
{
    if (m_pages->currentWidget() == m_currentPage)
        return m_currentLog;
    const auto *page = qobject_cast<const ArchivedPage *>(m_pages->currentWidget());
    return page ? page->view() : nullptr;
}

void MainWindow::createFindBar()
{
    m_findBar = new FindBar(this);
    layout()->addWidget(m_findBar);
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this, m_findBar, &FindBar::open, Qt::WindowShortcut);
    retargetFind();
}

void MainWindow::retargetFind()
{
    if (m_findBar)
        m_findBar->setTarget(currentPageView(), currentPageLines());
}

void MainWindow::copySelectedRows()
{
    LogCopy::copySelectedLines(m_session->rows(), *m_currentLog->selectionModel());
}

void MainWindow::selectAllRows()
{
    m_session->rows().publish();
    m_currentLog->selectAll();
}

void MainWindow::showMilliseconds(bool on)
{
    RowModel &rows = m_session->rows();
    rows.setShowsMilliseconds(on);
    m_currentLog->setTimestampSample(rows.sampleTimestampText());
    // Pages archived later take the setting with the rows.
    for (int i = 0; i < m_pages->count(); ++i) {
        if (auto *page = qobject_cast<ArchivedPage *>(m_pages->widget(i)))
            page->setShowsMilliseconds(on);
    }
}
