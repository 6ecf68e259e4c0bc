#pragma once

#include "capturemode.h"
#include "clocksetter.h"
#include "comport.h"
#include "mainwindow.h"
#include "portnames.h"
#include "pseudoterminal.h"

#include <QByteArray>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Never sets the clock: remembers what it was asked to set, and answers as told.
class RefusingClockSetter final : public ClockSetter
{
public:
    bool setTime(std::chrono::system_clock::time_point time) override
    {
        ++calls;
        lastTime = time;
        return accept;
    }
    bool accept = false;
    int calls = 0;
    std::chrono::system_clock::time_point lastTime;
};

class CaptureSession;
class ComPort;
class LogListView;
class MemoryBudget;
class MousePressButton;
class QAction;
class QMenu;
class QPushButton;
class QTabWidget;
class RowModel;
class SntpClient;

// The window's parts, found once by object name: what a test looks at and presses.
struct WindowParts
{
    explicit WindowParts(MainWindow &window);

    MainWindow &window;
    QWidget *buttonPanel;
    MousePressButton *portButton;
    MousePressButton *baudButton;
    MousePressButton *modeButton;
    QPushButton *fontButton;
    QPushButton *textColorButton;
    QPushButton *backgroundColorButton;
    QPushButton *clearCloseButton;
    QPushButton *exportButton;
    MousePressButton *syncButton;
    QTabWidget *pages;
    QWidget *currentPage;
    LogListView *currentLog;
    ComPort *port;
    CaptureSession *session;
    SntpClient *timeClient;
    QMenu *portMenu;
    QMenu *baudMenu;
    QMenu *modeMenu;
    QMenu *logMenu;
    QAction *archiveAction;
    QAction *closePageAction;
    QAction *copyAction;
    QAction *selectAllAction;
    QAction *textModeAction;
    QAction *binaryModeAction;

    // The current log.
    RowModel &rows() const;
};

// A window started in a working folder of its own, with port 1 pointed at a pseudo-terminal
// (so a start without settings never touches the machine's own serial ports) and the error
// report recorded instead of shown.
class WindowFixture
{
public:
    // folder: the working folder to start in; a temporary one when empty.
    explicit WindowFixture(const QString &folder = {});
    ~WindowFixture();

    QString folder() const { return m_folder; }
    QString settingsPath() const;
    void writeSettings(const QByteArray &bytes) const;
    QByteArray settingsBytes() const;
    // The port number that reaches the given pseudo-terminal.
    static quint16 portOf(const PseudoTerminal &pty);

    MainWindow &start();
    MainWindow &window() { return *m_window; }
    // The parts of the window start() made.
    WindowParts &parts() { return *m_parts; }
    void closeWindow();

    // As a user does it: press the button, pick the menu entry. A port the menu does not offer
    // yet is added to the system's list first.
    void choosePort(quint16 number);
    void chooseBaudRate(qint32 rate);
    void chooseMode(CaptureMode mode);
    // Presses Export... and gives the dialog this path.
    void exportTo(const QString &path);
    // Presses Background and picks this colour.
    void chooseBackgroundColor(const QColor &color);
    // Answers the next message box that opens with this button; asked, when given, receives
    // its text. The watch ends with the window.
    void answerNextMessageBox(QMessageBox::StandardButton answer, QString *asked = nullptr);

    // Waits until the published rows hold `count` rows.
    bool waitForRows(int count, int timeoutMs = 5000);
    QStringList dataTexts() const;

    PseudoTerminal pty;
    // What the port menu offers: the window is given this list, never the machine's own devices.
    QList<PortNames::SystemPort> systemPorts;
    QStringList errors;
    RefusingClockSetter clockSetter;
    // Given to the window when set; its default otherwise.
    std::shared_ptr<MemoryBudget> memoryBudget;

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_previousFolder;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<WindowParts> m_parts;
};

// Types a path into a file dialog's name field, as a user would.
void typeFileName(QDialog &fileDialog, const QString &path);

// Answers the next modal dialog that opens: accept or reject, after `prepare` has run on it.
// A dialog still open after it was accepted (its own question was answered No) is rejected.
void answerNextDialog(bool accept, const std::function<void(QDialog &)> &prepare = {});
