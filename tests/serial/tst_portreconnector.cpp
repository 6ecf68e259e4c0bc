#include "comport.h"
#include "deviceholdingprocess.h"
#include "deviceidentityreader.h"
#include "fakesysfs.h"
#include "portnames.h"
#include "portreconnector.h"
#include "pseudoterminal.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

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
    // Opens the port as the window does, telling the reconnector what it reached.
    bool open()
    {
        if (!port.open())
            return false;
        reconnector.noteOpenedDevice();
        return true;
    }
    // The device goes: its link first, as udev removes it, then the far end hangs up.
    bool unplug(bool folderGoesToo)
    {
        if (!QFile::remove(link) || (folderGoesToo && !QDir(folder).removeRecursively()))
            return false;
        device->closeMaster();
        return QTest::qWaitFor([this] { return reconnector.isWaiting(); }, 5000);
    }
    // A new device (another node) appears behind the same link; `beforeTheLink` runs once
    // the node exists, before the link to it does (as sysfs knows a device before udev names it).
    bool plugIn(const std::function<bool(const QString &node)> &beforeTheLink = {})
    {
        device = std::make_unique<PseudoTerminal>();
        return (!beforeTheLink || beforeTheLink(device->slavePath())) && QDir().mkpath(folder)
            && QFile::link(device->slavePath(), link);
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
        QVERIFY(f.open());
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
        QVERIFY(f.open());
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
        QVERIFY(f.open());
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
        QVERIFY(f.open());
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

    // A bare pseudo-terminal that hangs up is not waited for: its number goes to the next
    // terminal opened anywhere, another program's device.
    void recycledPseudoTerminalNumberIsNotReopened()
    {
        ComPort port;
        PortReconnector reconnector(port);
        reconnector.setEnabled(true);
        auto pty = std::make_unique<PseudoTerminal>();
        const QString path = pty->slavePath();
        port.setDevicePath(path);
        QVERIFY(port.open());
        reconnector.noteOpenedDevice();
        QSignalSpy lost(&port, &ComPort::deviceLost);
        QSignalSpy gone(&reconnector, &PortReconnector::pseudoTerminalGone);

        pty->closeMaster();
        QTRY_COMPARE(lost.size(), 1);
        QCOMPARE(gone.size(), 1);
        QCOMPARE(gone.constFirst().constFirst().toString(), u"the device hung up"_s);
        QVERIFY(reconnector.isPseudoTerminalGone());
        QVERIFY(!reconnector.isWaiting());
        QVERIFY(reconnector.watchedFolders().isEmpty());
        // The lowest free number is given out next: most likely this one.
        std::vector<std::unique_ptr<PseudoTerminal>> others;
        for (int i = 0; i < 4 && (others.empty() || others.back()->slavePath() != path); ++i)
            others.push_back(std::make_unique<PseudoTerminal>());
        QTest::qWait(300);
        QVERIFY(!port.isOpen());
        // A new choice of port clears it.
        reconnector.stop();
        QVERIFY(!reconnector.isPseudoTerminalGone());
    }

    // A device back behind the same name is opened only when it is the one that was lost, as
    // sysfs tells it (a tree of our own here, which shows the pseudo-terminals behind the link
    // as USB adapters).
    void onlyTheSameUsbDeviceIsReopened_data()
    {
        QTest::addColumn<QString>("usbPath");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("reopened");
        QTest::newRow("the same adapter") << u"1-2"_s << u"A10K"_s << true;
        QTest::newRow("the same adapter in another socket") << u"1-3.1"_s << u"A10K"_s << true;
        QTest::newRow("another adapter of the model in its socket") << u"1-2"_s << u"B77Q"_s << false;
    }
    void onlyTheSameUsbDeviceIsReopened()
    {
        QFETCH(QString, usbPath);
        QFETCH(QString, serial);
        QFETCH(bool, reopened);
        Fixture f;
        QTemporaryDir sysFolder;
        FakeSysfs sys(sysFolder.filePath(u"sys"_s));
        f.reconnector.setIdentitySource([reader = DeviceIdentityReader({ sys.root(), sysFolder.filePath(u"by-id"_s) })](
                                            const QString &path) { return reader.identifyDevice(path); });
        QVERIFY(sys.addUsbTty(f.device->slavePath(), { u"1-2"_s, u"0403"_s, u"6001"_s, u"A10K"_s }, u"ttyUSB0"_s));
        QVERIFY(f.open());
        QVERIFY(f.unplug(false));

        QVERIFY(f.plugIn([&](const QString &node) {
            return sys.addUsbTty(node, { usbPath, u"0403"_s, u"6001"_s, serial }, u"ttyUSB0"_s);
        }));
        if (reopened) {
            QTRY_VERIFY(f.port.isOpen());
            QCOMPARE(f.events, (QStringList { u"lost"_s, u"reopened"_s }));
        } else {
            QTRY_VERIFY(f.reconnector.otherDeviceThere());
            QVERIFY(!f.port.isOpen());
            QVERIFY(f.reconnector.isWaiting());
            QCOMPARE(f.events, QStringList { u"lost"_s });
        }
    }

    // A device another program has open is not opened under it: the waiting goes on, naming
    // that program, and the device is opened once it lets go.
    void aHeldDeviceIsWaitedFor()
    {
        Fixture f;
        QVERIFY(f.open());
        QVERIFY(f.unplug(false));
        std::unique_ptr<DeviceHoldingProcess> other;
        QVERIFY(f.plugIn([&](const QString &node) {
            other = std::make_unique<DeviceHoldingProcess>(node);
            return other->waitUntilHolding();
        }));
        QTRY_VERIFY(f.reconnector.holder());
        QCOMPARE(*f.reconnector.holder(), (DeviceHolder { other->pid(), u"sleep"_s }));
        QVERIFY(!f.port.isOpen());

        other->release();
        // Letting go shows in no folder: the slow retry sees it.
        QTRY_VERIFY_WITH_TIMEOUT(f.port.isOpen(), int((PortReconnector::RetryInterval * 3).count()));
        QVERIFY(!f.reconnector.holder());
        QCOMPARE(f.events, (QStringList { u"lost"_s, u"reopened"_s }));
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
