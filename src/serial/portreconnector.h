#pragma once

#include "deviceholders.h"
#include "deviceidentity.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class ComPort;
class QFileSystemWatcher;
class QTimer;

// Brings a lost port back: while enabled, a device that goes away (ComPort::deviceLost) is
// waited for at the same path, as the port names it (a by-id link or any symbolic link
// reaches whatever node it points at by then), and re-opened with the port's settings.
//
// Only the same device comes back (see DeviceIdentity): what the port reached is noted at
// each opening (noteOpenedDevice()), and a device found at the path later is opened only when
// it is that one. A bare pseudo-terminal is never the same again: its loss ends in
// pseudoTerminalGone() and nothing waits. A device that another process has open is not
// opened under it: the waiting goes on and holder() names that process.
//
// Waiting costs nothing while nothing happens: the folder holding the path is watched
// (its nearest existing parent while the folder itself is gone, as /dev/serial/by-id goes
// with the last USB adapter), and a slow timer tries anyway in case a change went unseen.
// A node that exists but cannot be opened yet (its permissions are set just after it
// appears) is tried again a few times shortly after.
//
// A network address (NetworkAddress) names no device here: it is always the same port, and
// is tried again by the slow retry only, backing off (doubling up to MaxNetworkRetryInterval)
// while the server stays away. Such a try is not waited for: the waiting goes on while the port
// connects, and ends with ComPort::connected() or goes on to the next try after
// ComPort::tryOpenFailed().
//
// stop() ends the waiting: the user's own choice of port or rate, or the end of the program.
class PortReconnector : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds RetryInterval { 1500 };
    static constexpr std::chrono::milliseconds NotReadyInterval { 250 };
    static constexpr int NotReadyRetries = 4;
    static constexpr std::chrono::milliseconds MaxNetworkRetryInterval { 12000 };

    using IdentitySource = std::function<DeviceIdentity(const QString &path)>;

    explicit PortReconnector(ComPort &port, QObject *parent = nullptr);
    ~PortReconnector() override;

    // Call after the port opened: notes what device it reached, for a loss to come.
    void noteOpenedDevice();
    // Test seam at the system's boundary: what a path names. By default DeviceIdentityReader
    // on the system's own folders.
    void setIdentitySource(IdentitySource source);

    // Sets the port's loss policy too: disabled, a lost port is reported and stays closed.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    bool isWaiting() const { return m_waiting; }
    // Why the port was lost, and the path waited for; empty while not waiting.
    QString lossReason() const { return m_reason; }
    QString waitedPath() const { return m_path; }
    // While waiting: the process that has the device open, which keeps it from being re-opened.
    std::optional<DeviceHolder> holder() const { return m_holder; }
    // While waiting: the path holds a device, but not the one that was lost.
    bool otherDeviceThere() const { return m_otherDeviceThere; }
    // The lost device was a bare pseudo-terminal: nothing is waited for. Until the next opening
    // or stop().
    bool isPseudoTerminalGone() const { return m_pseudoTerminalGone; }
    // The folders watched now (tests: nothing is watched once the waiting ends).
    QStringList watchedFolders() const;
    // While waiting: how long until the next slow try.
    std::chrono::milliseconds retryInterval() const;

    void stop();

Q_SIGNALS:
    // The port was lost and the waiting began.
    void waitingStarted(const QString &reason);
    // The port is open again, with the same settings.
    void reopened();
    // The waiting ended without a re-opening.
    void stopped();
    // The lost device was a bare pseudo-terminal, which does not come back: the port stays closed.
    void pseudoTerminalGone(const QString &reason);
    // What keeps the device from being re-opened changed: holder() or otherDeviceThere().
    void obstacleChanged();

private:
    QString portPath() const;
    void deviceLost(const QString &reason);
    void startWaiting(const QString &reason, const QString &path);
    // Whether the device at the path may be opened now; notes what is in the way when not.
    bool mayReopen();
    void setObstacle(std::optional<DeviceHolder> holder, bool otherDevice);
    void watchPath();
    void folderChanged();
    void tryReopen();
    void connectionMade();
    void connectionFailed();
    void finish();

    ComPort &m_port;
    IdentitySource m_identify;
    DeviceHolders m_holders;
    std::optional<DeviceIdentity> m_openedDevice; // noted at the last opening
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_notReadyTimer = nullptr;
    QElapsedTimer m_sinceReopened; // invalid until the first re-opening
    bool m_enabled = false;
    bool m_waiting = false;
    bool m_connecting = false; // a try of a network port goes on
    bool m_pseudoTerminalGone = false;
    bool m_otherDeviceThere = false;
    std::optional<DeviceHolder> m_holder;
    int m_notReadyLeft = 0;
    QString m_reason;
    QString m_path;
};
