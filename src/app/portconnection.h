#pragma once

#include "keptsettings.h"
#include "linesettings.h"
#include "settings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ComPort;
class PortReconnector;

// One serial port's life, without a widget: the port and what brings it back when lost,
// opening it (asking for a port first when none is set), re-opening it with a changed
// setting, its connection state as the user reads it, and its keys in the settings file.
// Each port of the program is one of these; the window shows and wires them.
//
// Failures a user must be told of come as failed(), once each; the state text keeps the last
// one until the next opening.
class PortConnection : public QObject
{
    Q_OBJECT

public:
    // What asking the user for a port came to: a port number, or why there is none.
    struct PortChoice
    {
        std::optional<quint16> number;
        QString refusal;
    };
    // Asked when the port number is 0 and no device path is set.
    using Chooser = std::function<PortChoice()>;

    enum class State { Open, Waiting, Closed };

    explicit PortConnection(QObject *parent = nullptr);

    ComPort &port() const { return *m_port; }
    PortReconnector &reconnector() const { return *m_reconnector; }
    void setChooser(Chooser chooser);

    // Takes the port's keys from the settings read at start-up; opens nothing.
    void applySettings(const Settings &settings);
    // Puts the port's keys into `settings`: the port number and rate always, the others only
    // when the file had them or the user changed them.
    void writeSettings(Settings &settings) const;

    // Opens the port, asking for one first when the port number is 0; false (told through
    // failed()) when that failed.
    bool open();
    // Ends the waiting for a lost port and closes it.
    void close();

    // The re-open sequence: stop waiting, close, change, open, report. True when the port
    // opened with the change, which reopenedWithNewSettings() has told by then; a failed
    // opening leaves the new value set. A malformed network address is told by failed() and
    // not set.
    bool changePortNumber(quint16 number);
    bool changeDevicePath(const QString &path);
    bool changeBaudRate(qint32 rate);
    bool changeLineSettings(const LineSettings &chosen);

    // The network ports the user chose last, newest first, for the port menu.
    static constexpr qsizetype RecentNetworkPortCount = 5;
    QStringList recentNetworkPorts() const { return m_recentNetworkPorts; }

    State state() const;
    // The state as its tooltip's first line tells it: open (or still connecting to a serial
    // server, which counts as open), closed after a failure (and why),
    // lost and waiting (and what is in the way), or a pseudo-terminal that does not come back.
    QString stateText() const;
    // The port as a user names it: the device path's name when one is set, else the number's.
    QString caption() const;

Q_SIGNALS:
    void stateChanged();
    // A kept key changed: the settings are due to be saved.
    void settingsChanged();
    // The port opened again after a change of its settings: what was logged belongs to the
    // settings before.
    void reopenedWithNewSettings();
    // A text ready to show the user.
    void failed(const QString &message);

private:
    bool askAndOpen();
    bool reopenWith(const std::function<void()> &change);
    void reportState();

    ComPort *m_port = nullptr;
    PortReconnector *m_reconnector = nullptr;
    Chooser m_chooser;
    QString m_failure; // why the last opening failed, until the next one works
    bool m_showsConnecting = false; // the state last told is the user's opening still connecting
    KeptSettings m_keptKeys; // of this port's keys, those the file had or the user set
    QStringList m_recentNetworkPorts;
};
