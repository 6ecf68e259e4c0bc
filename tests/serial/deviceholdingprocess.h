#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTest>

#include <utility>

// Another program that has a device open: a child `sleep` with the device as its standard
// input, until release() or the end of the object.
class DeviceHoldingProcess
{
public:
    explicit DeviceHoldingProcess(QString device)
        : m_device(std::move(device))
    {
        // The shell opens the device and becomes sleep, which keeps it open.
        m_process.start(
            QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("exec sleep 60 <\"$0\""), m_device });
    }
    ~DeviceHoldingProcess() { release(); }
    DeviceHoldingProcess(const DeviceHoldingProcess &) = delete;
    DeviceHoldingProcess &operator=(const DeviceHoldingProcess &) = delete;

    // Whether the child has become sleep and holds the device, as /proc shows it.
    bool waitUntilHolding()
    {
        const QString folder = QStringLiteral("/proc/%1/").arg(pid());
        return m_process.waitForStarted() && QTest::qWaitFor([&] {
            QFile comm(folder + QStringLiteral("comm"));
            return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sleep"
                && QFileInfo(folder + QStringLiteral("fd/0")).symLinkTarget() == m_device;
        });
    }
    qint64 pid() const { return m_process.processId(); }
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QString m_device;
    QProcess m_process;
};
