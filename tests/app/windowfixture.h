#pragma once

#include "clocksetter.h"
#include "form1.h"
#include "portnames.h"
#include "pseudoterminal.h"

#include <QByteArray>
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

    Form1 &start();
    Form1 &window() { return *m_window; }
    void closeWindow();

    // Waits until the published rows hold `count` rows.
    bool waitForRows(int count, int timeoutMs = 5000);
    QStringList dataTexts() const;

    PseudoTerminal pty;
    // What the port menu offers: the window is given this list, never the machine's own devices.
    QList<PortNames::SystemPort> systemPorts;
    QStringList errors;
    RefusingClockSetter clockSetter;

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_previousFolder;
    std::unique_ptr<Form1> m_window;
};

// Types a path into a file dialog's name field, as a user would.
void typeFileName(QDialog &fileDialog, const QString &path);

// Answers the next modal dialog that opens: accept or reject, after `prepare` has run on it.
void answerNextDialog(bool accept, std::function<void(QDialog &)> prepare = {});
