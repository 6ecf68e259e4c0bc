#pragma once

#include "keptsettings.h"
#include "portnames.h"
#include "settings.h"
#include "settingsstore.h"
#include "windowplacement.h"

#include <QWidget>

#include <functional>
#include <memory>

class CaptureClock;
class CaptureSession;
class ClockSetter;
class LogPages;
class LogToFile;
class MemoryBudget;
class ModeControls;
class PortConnection;
class PortControls;
class QAction;
class QColorDialog;
class QFontDialog;
class QPushButton;
class SntpClient;
struct LogSource;

// The one window: the button panel above the pages. It makes the parts and connects them: the
// port (PortConnection, with its buttons in PortControls), the capture session and its mode
// (ModeControls), the pages (LogPages), Log to File and the time client. Their rules and state
// live in them; what is left here is layout, the list's font and colours, Clear/Close, and the
// settings file. Tests reach its parts by object name.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    // What tests replace: the clock rows are stamped with and what sets the system time.
    struct Dependencies
    {
        const CaptureClock *clock = nullptr; // default: the system clock
        ClockSetter *clockSetter = nullptr; // default: the operating system's
        // The serial devices the port menu offers; default: the ones the system lists.
        std::function<QList<PortNames::SystemPort>()> listPorts;
        // What the rows of every log may take in memory; default: 256 MB, the rest on disk in
        // the user's cache folder.
        std::shared_ptr<MemoryBudget> memoryBudget;
    };

    static constexpr QRect DefaultBounds { Settings::DefaultLeft, Settings::DefaultTop, Settings::DefaultWidth,
        Settings::DefaultHeight };
    static constexpr qint32 DefaultListColor = Settings::DefaultBackgroundColor;

    explicit MainWindow(QWidget *parent = nullptr);
    explicit MainWindow(Dependencies dependencies, QWidget *parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    // mainwindow.cpp: layout and wiring.
    void createButtons();
    void createPages();
    void createDialogs();
    void createArchiveAction();
    // The port's connection and what the window does with its reports.
    void createConnection();
    void bindClearClose(QAction *action);
    void setListColors(qint32 text, qint32 background);

    // mainwindowsettings.cpp: start-up, shut-down and the settings kept between runs.
    void startUp();
    void shutDown();
    void readSettings();
    // Saves the settings as soon as the user changed one, the window's bounds excepted (they
    // wait for the close): every handler that changes a setting ends with it.
    void saveChangedSettings();
    void writeSettings();
    Settings currentSettings() const;

    // mainwindowpages.cpp: Clear hands the current log to the pages.
    void archiveLog();
    // The port the rows now arriving come from.
    LogSource logSource() const;

    // mainwindowdisplay.cpp: the list's font and colours, and the time server.
    void chooseFont();
    void chooseTextColor();
    void chooseBackgroundColor();
    void timeButtonPressed(Qt::MouseButton button);
    void syncClock();
    static QString syncToolTip();
    void askForTimeServer();

    std::unique_ptr<ClockSetter> m_ownClockSetter;
    std::function<QList<PortNames::SystemPort>()> m_listPorts;
    WindowPlacement m_placement { *this };

    PortConnection *m_connection = nullptr;
    PortControls *m_portControls = nullptr;
    CaptureSession *m_session = nullptr;
    SntpClient *m_timeClient = nullptr;
    QPushButton *m_syncButton = nullptr; // its tooltip keeps the last outcome

    QWidget *m_buttonPanel = nullptr;
    ModeControls *m_modeControls = nullptr;
    QPushButton *m_clearCloseButton = nullptr;
    LogPages *m_logPages = nullptr;

    QFontDialog *m_fontDialog = nullptr;
    QColorDialog *m_colorDialog = nullptr;
    QAction *m_archiveAction = nullptr;
    QAction *m_boundClearClose = nullptr; // what the Clear/Close button does now

    qint32 m_listTextColor = Settings::DefaultTextColor;
    qint32 m_listBackgroundColor = DefaultListColor;
    SettingsStore m_settingsStore;
    KeptSettings m_keptKeys; // of the window's own keys (Milliseconds), those the file had or the user set
    LogToFile *m_logToFile = nullptr;
};
