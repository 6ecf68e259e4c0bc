#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>

class ComPort;
class QFileSystemWatcher;
class QTimer;

// Brings a lost port back: while enabled, a device that goes away (ComPort::deviceLost) is
// waited for at the same path, as the port names it (a by-id link or any symbolic link
// reaches whatever node it points at by then), and re-opened with the port's settings.
//
// Waiting costs nothing while nothing happens: the folder holding the path is watched
// (its nearest existing parent while the folder itself is gone, as /dev/serial/by-id goes
// with the last USB adapter), and a slow timer tries anyway in case a change went unseen.
// A node that exists but cannot be opened yet (its permissions are set just after it
// appears) is tried again a few times shortly after.
//
// stop() ends the waiting: the user's own choice of port or rate, or the end of the program.
class PortReconnector : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds RetryInterval { 1500 };
    static constexpr std::chrono::milliseconds NotReadyInterval { 250 };
    static constexpr int NotReadyRetries = 4;

    explicit PortReconnector(ComPort &port, QObject *parent = nullptr);
    ~PortReconnector() override;

    // Sets the port's loss policy too: disabled, a lost port is reported and stays closed.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    bool isWaiting() const { return m_waiting; }
    // Why the port was lost, and the path waited for; empty while not waiting.
    QString lossReason() const { return m_reason; }
    QString waitedPath() const { return m_path; }
    // The folders watched now (tests: nothing is watched once the waiting ends).
    QStringList watchedFolders() const;

    void stop();

Q_SIGNALS:
    // The port was lost and the waiting began.
    void waitingStarted(const QString &reason);
    // The port is open again, with the same settings.
    void reopened();
    // The waiting ended without a re-opening.
    void stopped();

private:
    void startWaiting(const QString &reason);
    void watchPath();
    void folderChanged();
    void tryReopen();
    void finish();

    ComPort &m_port;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_notReadyTimer = nullptr;
    QElapsedTimer m_sinceReopened; // invalid until the first re-opening
    bool m_enabled = false;
    bool m_waiting = false;
    int m_notReadyLeft = 0;
    QString m_reason;
    QString m_path;
};
