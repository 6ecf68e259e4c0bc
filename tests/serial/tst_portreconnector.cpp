#include "comport.h"
#include "portnames.h"
#include "portreconnector.h"
#include "pseudoterminal.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <sys/resource.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// User and system time of the whole process, every thread included.
std::chrono::microseconds processCpuTime()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto time
        = [](const timeval &tv) { return std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec); };
    return time(usage.ru_utime) + time(usage.ru_stime);
}

// A port opened through a link in a folder of its own (as /dev/serial/by-id holds them),
// with everything it tells written down in order.
struct Fixture
{
    QTemporaryDir dir;
    QString folder;
    QString link;
    std::unique_ptr<PseudoTerminal> device = std::make_unique<PseudoTerminal>();
    ComPort port;
    PortReconnector reconnector { port };
    QStringList events; // "bytes:...", "lost", "reopened", "stopped", "error:..."

    explicit Fixture(const QString &subfolder = QStringLiteral("by-id"))
    {
        folder = dir.filePath(subfolder);
        QDir().mkpath(folder);
        link = folder + QStringLiteral("/usb-Board_1234-if00");
        QFile::link(device->slavePath(), link);
        port.setDevicePath(link);
        reconnector.setEnabled(true);
        QObject::connect(&port, &ComPort::bytesAvailable, [this](qsizetype count) {
            events.append(QStringLiteral("bytes:") + QString::fromLatin1(port.read(count).toByteArray()));
        });
        QObject::connect(
            &port, &ComPort::errorOccurred, [this](const QString &text) { events.append(u"error:"_s + text); });
        QObject::connect(&port, &ComPort::deviceLost, [this] { events.append(QStringLiteral("lost")); });
        QObject::connect(
            &reconnector, &PortReconnector::reopened, [this] { events.append(QStringLiteral("reopened")); });
        QObject::connect(&reconnector, &PortReconnector::stopped, [this] { events.append(QStringLiteral("stopped")); });
    }
    // The device goes: its link first, as udev removes it, then the far end hangs up.
    bool unplug(bool folderGoesToo)
    {
        if (!QFile::remove(link) || (folderGoesToo && !QDir(folder).removeRecursively()))
            return false;
        device->closeMaster();
        return QTest::qWaitFor([this] { return reconnector.isWaiting(); }, 5000);
    }
    // A new device (another node) appears behind the same link.
    bool plugIn()
    {
        device = std::make_unique<PseudoTerminal>();
        return QDir().mkpath(folder) && QFile::link(device->slavePath(), link);
    }
};

} // namespace

class TestPortReconnector : public QObject
{
    Q_OBJECT

private slots:
    void init() { PortNames::clearDeviceOverrides(); }

    // The device goes and a new one appears behind the same link, the folder gone meanwhile
    // or not: the port opens it again, and the bytes before and after are told in order.
    void lostDeviceIsReopenedBehindTheSameLink_data()
    {
        QTest::addColumn<bool>("folderGoesToo");
        QTest::newRow("link removed") << false;
        QTest::newRow("folder removed with it") << true;
    }
    void lostDeviceIsReopenedBehindTheSameLink()
    {
        QFETCH(bool, folderGoesToo);
        Fixture f;
        QVERIFY(f.port.open());
        QVERIFY(f.device->write("before"));
        QTRY_COMPARE(f.events, QStringList { u"bytes:before"_s });

        QVERIFY(f.unplug(folderGoesToo));
        QVERIFY(!f.port.isOpen());
        QCOMPARE(f.reconnector.lossReason(), QStringLiteral("the device hung up"));
        QCOMPARE(f.reconnector.waitedPath(), f.link);
        // Its folder, or while that is gone the folder above, tells when the link comes back.
        QVERIFY2(f.reconnector.watchedFolders().contains(folderGoesToo ? f.dir.path() : f.folder),
            qPrintable(f.reconnector.watchedFolders().join(u',')));

        QVERIFY(f.plugIn());
        QTRY_VERIFY(f.port.isOpen());
        QVERIFY(!f.reconnector.isWaiting());
        QVERIFY(f.reconnector.watchedFolders().isEmpty());
        QVERIFY(f.device->write("after"));
        QTRY_COMPARE(f.events, (QStringList { u"bytes:before"_s, u"lost"_s, u"reopened"_s, u"bytes:after"_s }));
    }

    // Waiting is sleeping: no busy loop while the device stays away.
    void waitingCostsNoProcessorTime()
    {
        Fixture f;
        QVERIFY(f.port.open());
        QVERIFY(f.unplug(true));
        QTest::qWait(50); // the first try after the loss is over
        const auto before = processCpuTime();
        QTest::qWait(1000);
        const auto used = processCpuTime() - before;
        QVERIFY2(used < 150ms, qPrintable(QStringLiteral("%1 ms of CPU in 1 s").arg(used.count() / 1000)));
        QVERIFY(f.reconnector.isWaiting());
        QCOMPARE(f.events, QStringList { u"lost"_s });
    }

    // Off, a lost device is reported as it always was and nothing waits for it.
    void disabledReportsTheLoss()
    {
        Fixture f;
        f.reconnector.setEnabled(false);
        QCOMPARE(f.port.lossPolicy(), ComPort::LossPolicy::Report);
        QVERIFY(f.port.open());
        f.device->closeMaster();
        QTRY_COMPARE(f.events.size(), 1);
        QCOMPARE(f.events.constFirst(),
            u"error:"_s
                + QStringLiteral("Serial port %1 was lost: the device hung up; the port is closed")
                      .arg(PortNames::pathAndDevice(f.link)));
        QVERIFY(!f.reconnector.isWaiting());
        QVERIFY(f.reconnector.watchedFolders().isEmpty());
    }

    // stop() (the user chose something else) ends the waiting: a device that comes back
    // afterwards stays closed.
    void stopEndsTheWaiting()
    {
        Fixture f;
        QVERIFY(f.port.open());
        QVERIFY(f.unplug(false));
        f.reconnector.stop();
        QVERIFY(!f.reconnector.isWaiting());
        QVERIFY(f.reconnector.watchedFolders().isEmpty());
        QVERIFY(f.plugIn());
        // Longer than the slow retry, so that a leftover timer would have opened it by now.
        QTest::qWait(int((PortReconnector::RetryInterval + 500ms).count()));
        QVERIFY(!f.port.isOpen());
        QCOMPARE(f.events, (QStringList { u"lost"_s, u"stopped"_s }));
    }

    // A failed tryOpen() tells why, and shows nothing.
    void tryOpenFailsQuietly()
    {
        QTemporaryDir dir;
        ComPort port;
        QStringList errors;
        connect(&port, &ComPort::errorOccurred, [&](const QString &text) { errors.append(text); });
        port.setDevicePath(dir.filePath(QStringLiteral("missing")));
        QString failure;
        QVERIFY(!port.tryOpen(failure));
        QVERIFY(failure.contains(QStringLiteral("missing")));
        QVERIFY(errors.isEmpty());
        QVERIFY(!port.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestPortReconnector)
#include "tst_portreconnector.moc"
