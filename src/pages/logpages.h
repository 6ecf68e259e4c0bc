#pragma once

#include "displayoptions.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

class FindBar;
class LogLines;
class LogListView;
class QAction;
class QActionGroup;
class QFileDialog;
class QMenu;
class QTabWidget;
class RowModel;
struct ArchivedLog;

// The display options a user picks from the log's menu, each kept on its own.
enum class DisplayChoice { TimeFormat, HexWithAscii, Utf8, AnsiColours, VisibleDel };

// What the current log is captured from, as the window names it: an archived page's summary
// tells it.
struct LogSource
{
    QString port;
    qint32 baudRate = 0;
};

// The window's pages: "Current", showing the current log, and a page for each archived log,
// with the find bar under them. It knows which page is shown and gives its lines to export,
// copy and find; it owns the export dialog, the current log's menu (Copy, Select All, Show
// Milliseconds) and the Close action for an archived page. It does not archive: the capture
// session hands the logs over and the window passes them on.
class LogPages : public QWidget
{
    Q_OBJECT

public:
    // Whether a file must not be replaced by an export (rows are being logged to it).
    using ExportRefusal = std::function<bool(const QString &path)>;

    explicit LogPages(QWidget *parent = nullptr);
    ~LogPages() override;
    Q_DISABLE_COPY_MOVE(LogPages)

    // "Current" shows these rows from now on; they must outlive the pages. Called once,
    // before rows are archived or exported.
    void showCurrentLog(RowModel &rows);
    LogListView *currentLog() const { return m_currentLog; }
    // The current log's context menu; the window may add entries of its own.
    QMenu *logMenu() const { return m_logMenu; }
    // Closes the archived page shown; nothing on "Current".
    QAction *closePageAction() const { return m_closePageAction; }

    // The port the rows now arriving come from; a page archived later names it.
    void setSource(const LogSource &source) { m_source = source; }
    // A page for the log, after the others, captioned with the log's start time in the rows'
    // locale; the page shown stays as it is.
    void addArchivedPage(ArchivedLog log);
    void closeShownPage();

    bool isCurrentShown() const;
    // The page shown: its lines and its list; null before showCurrentLog().
    const LogLines *shownLines() const;
    LogListView *shownView() const;

    // The current log's colours; a page archived later keeps the background it has then.
    void setListColors(const QColor &text, const QColor &background);
    // Timestamps with or without milliseconds, on "Current" and on every archived page.
    void setShowsMilliseconds(bool on);
    bool showsMilliseconds() const;
    // How Timestamps are written and how Data is shown, on "Current" and on every archived
    // page; the menu's entries show the choice.
    void setTimeFormat(TimeFormat format);
    TimeFormat timeFormat() const;
    void setDataOptions(const DataOptions &options);
    DataOptions dataOptions() const;

    void setExportRefusal(ExportRefusal refusal) { m_exportRefusal = std::move(refusal); }
    // Asks for a file (offering the last one chosen) and writes the page shown to it.
    void exportShownPage();
    // Writes the page shown to the file; throws ExportError when it cannot or may not.
    void exportShownPageTo(const QString &path);

signals:
    // Another page is shown; isCurrent: it is "Current".
    void currentChanged(bool isCurrent);
    // The user switched milliseconds on or off from the menu.
    void millisecondsChosen(bool on);
    // The user picked a display option from the menu.
    void displayOptionChosen(DisplayChoice choice);

private:
    void createCurrentPage();
    void createLogMenu();
    void shownPageChanged();
    void copySelectedRows();
    void selectAllRows();
    void applyMilliseconds(bool on);
    template <typename NamedAction> void createFindActions(const NamedAction &namedAction);
    void createDisplayActions();
    void applyTimeFormat(TimeFormat format);
    void applyDataOptions(const DataOptions &options);
    // Each page's list after its texts changed.
    void displayChanged();

    QTabWidget *m_tabs = nullptr;
    QWidget *m_currentPage = nullptr;
    LogListView *m_currentLog = nullptr;
    RowModel *m_rows = nullptr;
    FindBar *m_findBar = nullptr;
    QMenu *m_logMenu = nullptr;
    QAction *m_millisecondsAction = nullptr;
    QActionGroup *m_timeFormatActions = nullptr;
    QAction *m_hexAsciiAction = nullptr;
    QAction *m_utf8Action = nullptr;
    QAction *m_ansiColoursAction = nullptr;
    QAction *m_visibleDelAction = nullptr;
    QAction *m_closePageAction = nullptr;
    QFileDialog *m_exportDialog = nullptr;
    QString m_lastExportPath;
    QString m_lastExportFilter;
    ExportRefusal m_exportRefusal;
    LogSource m_source;
};
