/*
 * Holds a window's logs as tabs, the running log first and archived logs after it, above one find
 * bar that searches whichever page is shown. The menu's check marks are where the display options
 * are kept: a choice there, or a setter call, is passed on to the running log's rows and to the
 * archived pages. Whenever the shown page or its texts change, the find bar is given its target
 * anew. Until showCurrentLog() supplies the rows, the options can be set but the running log has
 * nothing to find, copy or export.
 */
#include "logpages.h"

#include "fixedtexts.h"

#include "archivedlogsummary.h"
#include "archivedpage.h"
#include "capturesession.h"
#include "currentrowtext.h"
#include "datetimetext.h"
#include "findbar.h"
#include "frozenlogmodel.h"
#include "logcopy.h"
#include "logexport.h"
#include "logfiledialog.h"
#include "loglistview.h"
#include "rowmodel.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

// The order of the steps matters: the tabs must exist before createCurrentPage() adds to them, and
// the list before createLogMenu() attaches actions to it.
LogPages::LogPages(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("logPages"));
    // A screen reader reaches this box of the pages and the find bar as one group.
    setAccessibleName(tr("Logs"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pages"));
    m_tabs->setAccessibleName(tr("Pages"));
    // The stretch of 1 gives the tabs the spare height; the find bar, added later without one,
    // keeps to the height it asks for.
    layout->addWidget(m_tabs, 1);
    createCurrentPage();
    createLogMenu();
    m_exportDialog = newLogFileDialog(QStringLiteral("exportDialog"), this);

    m_closePageAction = new QAction(FixedText::Window::closePage.toString(), this);
    m_closePageAction->setObjectName(QStringLiteral("closePageAction"));
    connect(m_closePageAction, &QAction::triggered, this, &LogPages::closeShownPage);

    m_findBar = new FindBar(this);
    layout->addWidget(m_findBar);
    new QShortcut(QKeySequence(FindBar::OpenKey), this, m_findBar, &FindBar::open, Qt::WindowShortcut);
    // Connected last because a tab widget reports a change when it gets its first tab, and
    // shownPageChanged() needs the find bar, which is made after that tab.
    connect(m_tabs, &QTabWidget::currentChanged, this, &LogPages::shownPageChanged);
}

LogPages::~LogPages()
{
    // The tabs go after this destructor: they must not report a change to pages that are no
    // longer these.
    disconnect(m_tabs, nullptr, this, nullptr);
}

// This page must be the first tab: closeShownPage() takes index 0 for the page that can't be
// closed and falls back to it. The page is made without a parent, as addTab() takes ownership.
void LogPages::createCurrentPage()
{
    m_currentPage = new QWidget;
    m_currentPage->setObjectName(QStringLiteral("currentPage"));
    m_tabs->addTab(m_currentPage, FixedText::Window::currentPage.toString());
    m_currentPage->setAccessibleName(FixedText::Window::currentPage.toString());
    auto *pageLayout = new QVBoxLayout(m_currentPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    m_currentLog = new LogListView(m_currentPage);
    m_currentLog->setObjectName(QStringLiteral("currentLog"));
    // With this policy a context menu request arrives as a signal, which createLogMenu() answers
    // by popping up the menu.
    m_currentLog->setContextMenuPolicy(Qt::CustomContextMenu);
    m_currentLog->setAccessibleName(tr("Current log"));
    pageLayout->addWidget(m_currentLog);
}

void LogPages::createLogMenu()
{
    // Reads m_logMenu when called, not when defined, so it can stand before the line that makes
    // the menu.
    const auto namedAction = [this](const QString &caption, const QString &name) {
        QAction *action = m_logMenu->addAction(caption);
        action->setObjectName(name);
        return action;
    };
    m_logMenu = new QMenu(this);
    m_logMenu->setObjectName(QStringLiteral("logMenu"));
    QAction *copy = namedAction(FixedText::Window::copy.toString(), QStringLiteral("copyAction"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction *selectAll = namedAction(FixedText::Window::selectAll.toString(), QStringLiteral("selectAllAction"));
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // With the widget context the two keys work only while a widget holding the action has focus,
    // which is why both are added to the list as well as to the menu. Other widgets keep Ctrl+C
    // and Ctrl+A for themselves.
    for (QAction *action : { copy, selectAll }) {
        action->setShortcutContext(Qt::WidgetShortcut);
        m_currentLog->addAction(action);
    }
    connect(copy, &QAction::triggered, this, &LogPages::copySelectedRows);
    connect(selectAll, &QAction::triggered, this, &LogPages::selectAllRows);
    m_logMenu->addSeparator();
    createFindActions(namedAction);
    m_logMenu->addSeparator();
    m_millisecondsAction
        = namedAction(FixedText::Window::showMilliseconds.toString(), QStringLiteral("millisecondsAction"));
    m_millisecondsAction->setCheckable(true);
    // Uses triggered, not toggled: setShowsMilliseconds() also changes the check mark, and
    // millisecondsChosen must report the user's choices only.
    connect(m_millisecondsAction, &QAction::triggered, this, [this](bool checked) {
        applyMilliseconds(checked);
        emit millisecondsChosen(checked);
    });
    createDisplayActions();
    // A scroll area gives the position in its viewport's coordinates, so the viewport does the
    // mapping, not the list.
    connect(m_currentLog, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pos) { m_logMenu->popup(m_currentLog->viewport()->mapToGlobal(pos)); });
}

template <typename NamedAction> void LogPages::createFindActions(const NamedAction &namedAction)
{
    // The find bar's own keys work anywhere in the window; here they are shown beside entries
    // that do the same.
    QAction *find = namedAction(tr("Find..."), QStringLiteral("findAction"));
    find->setShortcut(QKeySequence(FindBar::OpenKey));
    // The bar is made after the menu: it is looked up when an entry is chosen.
    connect(find, &QAction::triggered, this, [this] { m_findBar->open(); });
    QAction *next = namedAction(tr("Find Next"), QStringLiteral("findNextAction"));
    next->setShortcut(QKeySequence(FindBar::NextKey));
    QAction *previous = namedAction(tr("Find Previous"), QStringLiteral("findPreviousAction"));
    previous->setShortcut(QKeySequence(FindBar::PreviousKey));
    // With the bar closed, its text is searched for again, and the bar shows what was found.
    const auto openedBar = [this] {
        if (m_findBar->isHidden())
            m_findBar->open();
        return m_findBar;
    };
    // Both connections hold openedBar by value, since the local one is gone by the time an entry
    // is chosen.
    connect(next, &QAction::triggered, this, [openedBar] { openedBar()->findNext(); });
    connect(previous, &QAction::triggered, this, [openedBar] { openedBar()->findPrevious(); });
}

void LogPages::createDisplayActions()
{
    QMenu *formats = m_logMenu->addMenu(FixedText::Window::timeFormatMenu.toString());
    formats->setObjectName(QStringLiteral("timeFormatMenu"));
    // An action group is exclusive by default, so checking one format unchecks the one before it,
    // and timeFormat() can read the format from the checked action.
    m_timeFormatActions = new QActionGroup(this);
    const std::pair<TimeFormat, QStringView> formatCaptions[] = {
        { TimeFormat::DateTime, FixedText::Window::timeFormatDateTime },
        { TimeFormat::TimeOnly, FixedText::Window::timeFormatTimeOnly },
        { TimeFormat::SinceStart, FixedText::Window::timeFormatSinceStart },
        { TimeFormat::SincePrevious, FixedText::Window::timeFormatSincePrevious },
    };
    for (const auto &[format, caption] : formatCaptions) {
        QAction *action = formats->addAction(caption.toString());
        action->setObjectName(QStringLiteral("timeFormatAction%1").arg(int(format)));
        action->setCheckable(true);
        action->setChecked(format == TimeFormat::DateTime);
        // The format travels with the action as an int; the group's handler, setTimeFormat() and
        // timeFormat() all cast it back.
        action->setData(int(format));
        m_timeFormatActions->addAction(action);
    }
    connect(m_timeFormatActions, &QActionGroup::triggered, this, [this](QAction *action) {
        applyTimeFormat(TimeFormat(action->data().toInt()));
        emit displayOptionChosen(DisplayChoice::TimeFormat);
    });
    m_logMenu->addSeparator();
    // Makes one on/off entry for the Data texts. An action flips its check mark before it emits
    // triggered, so dataOptions() already sees the new state here, together with the other three
    // entries as they stand.
    const auto dataAction = [this](QStringView caption, const QString &name, DisplayChoice choice) {
        QAction *action = m_logMenu->addAction(caption.toString());
        action->setObjectName(name);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, choice] {
            applyDataOptions(dataOptions());
            emit displayOptionChosen(choice);
        });
        return action;
    };
    m_hexAsciiAction
        = dataAction(FixedText::Window::showHexAscii, QStringLiteral("hexAsciiAction"), DisplayChoice::HexWithAscii);
    m_utf8Action = dataAction(FixedText::Window::showUtf8, QStringLiteral("utf8Action"), DisplayChoice::Utf8);
    m_ansiColoursAction = dataAction(
        FixedText::Window::showAnsiColours, QStringLiteral("ansiColoursAction"), DisplayChoice::AnsiColours);
    m_visibleDelAction
        = dataAction(FixedText::Window::showVisibleDel, QStringLiteral("visibleDelAction"), DisplayChoice::VisibleDel);
}

// The rows are kept by pointer and not owned, so they must outlive their use here. Call it once,
// as each call puts another CurrentRowText under the list.
void LogPages::showCurrentLog(RowModel &rows)
{
    m_rows = &rows;
    // Options set while there were no rows are waiting in the menu; they go to the rows before the
    // list gets its model, so it starts with the right texts.
    rows.setTimeFormat(timeFormat());
    rows.setDataOptions(dataOptions());
    m_currentLog->setModel(&rows);
    m_currentLog->setLogColumns(true);
    m_currentLog->setFollowsNewRows(true);
    auto *currentRowText = new CurrentRowText(*m_currentLog, rows, m_currentPage);
    currentRowText->setObjectName(QStringLiteral("currentRowText"));
    m_currentPage->layout()->addWidget(currentRowText);
    m_findBar->setTarget(shownView(), shownLines());
}

// Does nothing for a log without rows. The summary and the caption are both read from the rows, so
// they must be made before the rows are moved into the page.
void LogPages::addArchivedPage(ArchivedLog log)
{
    if (!log.rows)
        return;
    const QString summary = archivedLogSummary(*log.rows, m_source.port, QString::number(m_source.baudRate));
    // The caption in the rows' locale, as their Timestamps are.
    const QString caption = timeText(log.startTime.time(), log.rows->locale());
    // The page takes the rows themselves: archiving copies nothing, whatever the log's size.
    auto *page = new ArchivedPage(std::move(log.rows), m_currentLog->palette().color(QPalette::Base));
    // Blocked to the end of the function: the new tab goes in last and the shown page stays, so
    // there is no change to report.
    const QSignalBlocker blockPageChange(m_tabs);
    page->setAccessibleName(caption);
    m_tabs->setTabToolTip(m_tabs->addTab(page, caption), summary);
}

// Closes the shown archived page. Index 0 is "Current", which stays, and -1 means no tab at all.
void LogPages::closeShownPage()
{
    const int index = m_tabs->currentIndex();
    if (index <= 0)
        return;
    QWidget *page = m_tabs->widget(index);
    {
        // Removing a tab and picking the next can each change the current index. With the signals
        // blocked, the handler runs once below, when the final page is in place, rather than
        // halfway through.
        const QSignalBlocker blockPageChange(m_tabs);
        m_tabs->removeTab(index);
        // removeTab() only takes the page out of the tabs; the page itself has to be deleted here.
        delete page;
        // The right-hand neighbour, wrapping round to "Current".
        m_tabs->setCurrentIndex(index < m_tabs->count() ? index : 0);
    }
    shownPageChanged();
}

void LogPages::shownPageChanged()
{
    m_findBar->setTarget(shownView(), shownLines());
    emit currentChanged(isCurrentShown());
}

bool LogPages::isCurrentShown() const
{
    return m_tabs->currentWidget() == m_currentPage;
}

// Null when the running log has no rows yet or the shown widget is not an archived page. The
// result still belongs to its owner: don't keep it past the closing of that page.
const LogLines *LogPages::shownLines() const
{
    if (isCurrentShown())
        return m_rows;
    const auto *page = qobject_cast<const ArchivedPage *>(m_tabs->currentWidget());
    return page ? &page->log() : nullptr;
}

LogListView *LogPages::shownView() const
{
    // The list exists from the start, but it is withheld until there are rows, so that the view is
    // null whenever shownLines() is null for this page.
    if (isCurrentShown())
        return m_rows ? m_currentLog : nullptr;
    const auto *page = qobject_cast<const ArchivedPage *>(m_tabs->currentWidget());
    return page ? page->view() : nullptr;
}

// Recolours the running log's list only. Archived pages are handed its Base colour when they are
// made, so those already open keep theirs.
void LogPages::setListColors(const QColor &text, const QColor &background)
{
    QPalette palette = m_currentLog->palette();
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Base, background);
    m_currentLog->setPalette(palette);
}

void LogPages::setShowsMilliseconds(bool on)
{
    // setChecked() doesn't emit triggered, so this doesn't announce a choice; the setting is
    // applied by hand on the next line.
    m_millisecondsAction->setChecked(on);
    applyMilliseconds(on);
}

bool LogPages::showsMilliseconds() const
{
    return m_millisecondsAction->isChecked();
}

void LogPages::applyMilliseconds(bool on)
{
    if (m_rows) {
        m_rows->setShowsMilliseconds(on);
        // Asked for after the rows took the setting, as the Timestamp column is sized for this
        // text.
        m_currentLog->setTimestampSample(m_rows->sampleTimestampText());
    }
    // Pages archived later take the setting with the rows.
    for (int i = 0; i < m_tabs->count(); ++i) {
        // The cast gives null for the "Current" page, a plain QWidget, so the loop can run over
        // every tab.
        if (auto *page = qobject_cast<ArchivedPage *>(m_tabs->widget(i)))
            page->setShowsMilliseconds(on);
    }
}

void LogPages::setTimeFormat(TimeFormat format)
{
    if (format == timeFormat())
        return;
    // Checking an action this way emits no triggered, so displayOptionChosen stays silent and the
    // format is applied once, below.
    for (QAction *action : m_timeFormatActions->actions())
        action->setChecked(TimeFormat(action->data().toInt()) == format);
    applyTimeFormat(format);
}

TimeFormat LogPages::timeFormat() const
{
    const QAction *checked = m_timeFormatActions->checkedAction();
    return checked ? TimeFormat(checked->data().toInt()) : TimeFormat::DateTime;
}

void LogPages::setDataOptions(const DataOptions &options)
{
    // The lists and a running find are left alone unless what they show changes.
    if (options == dataOptions())
        return;
    // All four marks are set before anything is applied, so the rows get the new options in one
    // pass instead of one for each changed mark.
    m_hexAsciiAction->setChecked(options.hexWithAscii);
    m_utf8Action->setChecked(options.utf8);
    m_ansiColoursAction->setChecked(options.ansiColours);
    m_visibleDelAction->setChecked(options.visibleDel);
    applyDataOptions(options);
}

DataOptions LogPages::dataOptions() const
{
    // Filled by position: a swapped pair would still compile, as all four are bools, so keep this
    // order in step with the members of DataOptions.
    return { m_hexAsciiAction->isChecked(), m_utf8Action->isChecked(), m_ansiColoursAction->isChecked(),
        m_visibleDelAction->isChecked() };
}

void LogPages::applyTimeFormat(TimeFormat format)
{
    if (m_rows) {
        m_rows->setTimeFormat(format);
        m_currentLog->setTimestampSample(m_rows->sampleTimestampText());
    }
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (auto *page = qobject_cast<ArchivedPage *>(m_tabs->widget(i)))
            page->setTimeFormat(format);
    }
    // Comes after the rows and pages have the new format, because the views measure the texts
    // afresh.
    displayChanged();
}

void LogPages::applyDataOptions(const DataOptions &options)
{
    if (m_rows)
        m_rows->setDataOptions(options);
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (auto *page = qobject_cast<ArchivedPage *>(m_tabs->widget(i)))
            page->setDataOptions(options);
    }
    displayChanged();
}

// Makes every view drop what it measured from the old texts, then restarts the find. Call it only
// once the rows hold their new options.
void LogPages::displayChanged()
{
    m_currentLog->displayChanged();
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (auto *page = qobject_cast<ArchivedPage *>(m_tabs->widget(i)))
            page->view()->displayChanged();
    }
    // What a find matched was the old texts.
    m_findBar->setTarget(shownView(), shownLines());
}

void LogPages::exportShownPage()
{
    if (!m_lastExportPath.isEmpty())
        m_exportDialog->selectFile(m_lastExportPath);
    if (!m_lastExportFilter.isEmpty())
        m_exportDialog->selectNameFilter(m_lastExportFilter);
    if (m_exportDialog->exec() != QDialog::Accepted || m_exportDialog->selectedFiles().isEmpty())
        return;
    // Remembered before writing, so that the next dialog offers the same file and filter even if
    // the export throws.
    m_lastExportPath = m_exportDialog->selectedFiles().constFirst();
    m_lastExportFilter = m_exportDialog->selectedNameFilter();
    exportShownPageTo(m_lastExportPath);
}

// Throws ExportError when the refusal check, which is optional, turns the path down; callers must
// be ready for it. With no lines to show, no file is written.
void LogPages::exportShownPageTo(const QString &path)
{
    // Replacing the file being logged to would leave the logger appending to a removed file.
    if (m_exportRefusal && m_exportRefusal(path))
        throw ExportError(FixedText::Export::isLogFile.toString().arg(QFileInfo(path).absoluteFilePath()));
    if (const LogLines *lines = shownLines())
        LogExport::writeLines(path, *lines);
}

// Works on the running log's selection, whichever page is shown, and does nothing before there are
// rows.
void LogPages::copySelectedRows()
{
    if (m_rows)
        LogCopy::copySelectedLines(*m_rows, *m_currentLog->selectionModel());
}

void LogPages::selectAllRows()
{
    if (!m_rows)
        return;
    // selectAll() covers the rows the model has at that moment, so publish() must come before it.
    m_rows->publish();
    m_currentLog->selectAll();
}
