#pragma once

#include "portmenuentries.h"
#include "portnames.h"
#include "settings.h"
#include "settingsstore.h"
#include "windowplacement.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CaptureClock;
class CaptureSession;
class ClockSetter;
class ComPort;
class LogPages;
class MemoryBudget;
class MousePressButton;
class PortReconnector;
class QAction;
class QColorDialog;
class QFileDialog;
class QFontDialog;
class QMenu;
class QPushButton;
class RowLogFile;
class SntpClient;
struct LogSource;

// The one window. It lays out the controls and wires the serial port, the capture session,
// the pages and the time client together; each handler is a few lines, the rules live in
// the subsystems. Tests reach its parts by object name.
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
    void createMenus();
    void connectButtons();
    void createMenuShortcuts();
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

    // mainwindowport.cpp: the port, the baud rate and the capture mode.
    void choosePort(const QPoint &pos);
    void chooseBaudRate(const QPoint &pos);
    void chooseMode(const QPoint &pos);
    void changePort(quint16 number);
    void changeDevice(const QString &path);
    void askForDevicePath();
    // The port as its button shows it: the device path's name when one is set, else the number's.
    QString portCaption() const;
    void changeBaudRate(qint32 rate);
    void reopenPortWith(const std::function<void()> &change, QPushButton *button, const QString &caption);
    // Opens the port, asking for one first when the port number is 0; false (reported) on failure.
    bool openPort();
    void rebuildPortMenu();
    void openMenuAt(QMenu *menu, QWidget *button, const QPoint &pos);
    // As a press does, below the button, with the checked entry (else the first) active.
    void openMenuFromKeyboard(void (MainWindow::*choose)(const QPoint &), QMenu *menu, QWidget *button);
    void updateCheckMarks();
    void askBaudRate();
    void changeLineSettings();
    void updatePortToolTip();

    // mainwindowconnection.cpp: the port's state on its button, and bringing a lost port back.
    void createReconnector();
    // The tooltip's first line: open, closed after a failure (and why), or lost and waiting.
    QString connectionStateText() const;
    void updatePortState();

    // mainwindowpages.cpp: Clear hands the current log to the pages.
    void archiveLog();
    // The port the rows now arriving come from, as its button names it.
    LogSource logSource() const;

    // mainwindowdisplay.cpp: the list's font and colours, and the time server.
    void chooseFont();
    void chooseTextColor();
    void chooseBackgroundColor();
    void timeButtonPressed(Qt::MouseButton button);
    void syncClock();
    void askForTimeServer();

    // mainwindowlogfile.cpp: appending every row to a file as it closes.
    void createLogFileAction();
    void toggleLogFile();
    void startLogFile(const QString &path);

    std::unique_ptr<ClockSetter> m_ownClockSetter;
    std::function<QList<PortNames::SystemPort>()> m_listPorts;
    QList<PortMenuEntry> m_portMenuEntries; // what the port menu shows now
    WindowPlacement m_placement { *this };

    ComPort *m_port = nullptr;
    CaptureSession *m_session = nullptr;
    SntpClient *m_timeClient = nullptr;

    QWidget *m_buttonPanel = nullptr;
    MousePressButton *m_portButton = nullptr;
    MousePressButton *m_baudButton = nullptr;
    MousePressButton *m_modeButton = nullptr;
    QPushButton *m_fontButton = nullptr;
    QPushButton *m_textColorButton = nullptr;
    QPushButton *m_backgroundColorButton = nullptr;
    QPushButton *m_clearCloseButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    MousePressButton *m_syncButton = nullptr;
    LogPages *m_logPages = nullptr;

    QFontDialog *m_fontDialog = nullptr;
    QColorDialog *m_colorDialog = nullptr;
    QMenu *m_modeMenu = nullptr;
    QAction *m_textModeAction = nullptr;
    QAction *m_binaryModeAction = nullptr;
    QMenu *m_baudMenu = nullptr;
    QAction *m_otherBaudAction = nullptr;
    QAction *m_lineSettingsAction = nullptr;
    QMenu *m_portMenu = nullptr;
    QAction *m_archiveAction = nullptr;
    QAction *m_boundClearClose = nullptr; // what the Clear/Close button does now

    qint32 m_listTextColor = Settings::DefaultTextColor;
    qint32 m_listBackgroundColor = DefaultListColor;
    SettingsStore m_settingsStore;
    bool m_keepsMillisecondsKey = false; // the file had it, or the user chose
    bool m_keepsDeviceKey = false; // the file had it or the user chose a device
    Settings::LineKeys m_lineKeys; // the line keys the file had or the user changed

    RowLogFile *m_rowLog = nullptr;
    QAction *m_logToFileAction = nullptr;
    QFileDialog *m_logFileDialog = nullptr;
    std::optional<QString> m_logFileSetting; // set when the file had the key or the user chose
    PortReconnector *m_reconnector = nullptr;
    bool m_keepsReconnectKey = false; // the file had it
    QString m_portFailure; // why the last opening failed
};
