#include "deviceidentity.h"
#include "deviceidentityreader.h"
#include "fakesysfs.h"
#include "pseudoterminal.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using Kind = DeviceIdentity::Kind;

Q_DECLARE_METATYPE(DeviceIdentity)

namespace {

DeviceIdentity usb(const QString &usbPath, const QString &serial, const QString &interface = u"00"_s,
    const QString &vendorProduct = u"0403:6001"_s)
{
    DeviceIdentity identity;
    identity.kind = Kind::Usb;
    identity.path = u"/dev/ttyUSB0"_s;
    identity.deviceNumber = u"188:0"_s;
    identity.vendorProduct = vendorProduct;
    identity.serialNumber = serial;
    identity.interfaceNumber = interface;
    identity.usbPath = usbPath;
    return identity;
}

DeviceIdentity ofKind(Kind kind, const QString &path, const QString &deviceNumber = {})
{
    DeviceIdentity identity;
    identity.kind = kind;
    identity.path = path;
    identity.deviceNumber = deviceNumber;
    return identity;
}

// A fake /sys and /dev/serial/by-id in a temporary folder, and a reader on them.
struct FakeSystem
{
    QTemporaryDir dir;
    FakeSysfs sys { dir.filePath(u"sys"_s) };
    QString stableNames = dir.filePath(u"by-id"_s);
    DeviceIdentityReader reader { { sys.root(), stableNames } };

    FakeSystem() { QDir().mkpath(stableNames); }
    bool addStableName(const QString &name, const QString &node)
    {
        return QFile::link(node, stableNames + u'/' + name);
    }
};

} // namespace

class TestDeviceIdentity : public QObject
{
    Q_OBJECT

private slots:
    // sysfs leads from the device number up to the USB device: its ids, serial number and
    // socket, the interface on the way, and the by-id name that names the node.
    void usbDeviceIsReadFromSysfs()
    {
        FakeSystem system;
        // /dev/null stands in for the adapter's node: any character device has a number.
        QVERIFY(system.sys.addUsbTty(
            u"/dev/null"_s, { u"1-2.3"_s, u"0403"_s, u"6001"_s, u"A10K"_s, u"01"_s }, u"ttyUSB0"_s));
        QVERIFY(system.addStableName(u"usb-FTDI_FT232R_USB_UART_A10K-if01-port0"_s, u"/dev/null"_s));
        QVERIFY(system.addStableName(u"usb-Other_Device_B2-if00"_s, u"/dev/zero"_s));

        const DeviceIdentity identity = system.reader.identify(u"/dev/null"_s);
        QCOMPARE(int(identity.kind), int(Kind::Usb));
        QCOMPARE(identity.path, u"/dev/null"_s);
        QCOMPARE(identity.deviceNumber, deviceNumberOf(u"/dev/null"_s));
        QCOMPARE(identity.vendorProduct, u"0403:6001"_s);
        QCOMPARE(identity.serialNumber, u"A10K"_s);
        QCOMPARE(identity.interfaceNumber, u"01"_s);
        QCOMPARE(identity.usbPath, u"1-2.3"_s);
        QCOMPARE(identity.stableName, u"usb-FTDI_FT232R_USB_UART_A10K-if01-port0"_s);
    }

    // What is not a USB device is the node at its path: its device number, or nothing when the
    // path names no device.
    void otherDevicesAreTheirNode_data()
    {
        QTest::addColumn<bool>("builtInPort");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("deviceNumber");
        QTest::newRow("built-in port") << true << u"/dev/null"_s << deviceNumberOf(u"/dev/null"_s);
        QTest::newRow("no sysfs entry") << false << u"/dev/null"_s << deviceNumberOf(u"/dev/null"_s);
        QTest::newRow("nothing at the path") << false << u"/nonexistent/ttyUSB9"_s << QString();
    }
    void otherDevicesAreTheirNode()
    {
        QFETCH(bool, builtInPort);
        QFETCH(QString, path);
        QFETCH(QString, deviceNumber);
        FakeSystem system;
        if (builtInPort)
            QVERIFY(system.sys.addPlatformTty(path, u"ttyS0"_s));
        const DeviceIdentity identity = system.reader.identify(path);
        QCOMPARE(int(identity.kind), int(Kind::Node));
        QCOMPARE(identity.path, path);
        QCOMPARE(identity.deviceNumber, deviceNumber);
        QVERIFY(identity.vendorProduct.isEmpty());
    }

    // A link the user named is the identity, whatever it points at; the device behind it is
    // still there to be read.
    void aLinkIsItsOwnIdentity()
    {
        FakeSystem system;
        QVERIFY(system.sys.addUsbTty(u"/dev/null"_s, { u"1-4"_s, u"2341"_s, u"0043"_s, {} }, u"ttyACM0"_s));
        const QString link = system.dir.filePath(u"arduino"_s);
        QVERIFY(QFile::link(u"/dev/null"_s, link));

        const DeviceIdentity identity = system.reader.identify(link);
        QCOMPARE(int(identity.kind), int(Kind::Link));
        QCOMPARE(identity.path, link);
        const DeviceIdentity behind = system.reader.identifyDevice(link);
        QCOMPARE(int(behind.kind), int(Kind::Usb));
        QCOMPARE(behind.path, link);
        QCOMPARE(behind.vendorProduct, u"2341:0043"_s);
        QVERIFY(behind.serialNumber.isEmpty());
    }

    // A bare pseudo-terminal matches nothing, not even itself a moment later, nor the terminal
    // that gets its number once it is gone.
    void aPseudoTerminalIsNeverTheSameAgain()
    {
        const DeviceIdentityReader reader;
        auto pty = std::make_unique<PseudoTerminal>();
        QVERIFY(pty->isValid());
        const QString path = pty->slavePath();
        const DeviceIdentity opened = reader.identify(path);
        QCOMPARE(int(opened.kind), int(Kind::PseudoTerminal));
        QVERIFY(!opened.isSameDevice(reader.identify(path)));

        pty->closeMaster();
        QCOMPARE(int(reader.identify(path).kind), int(Kind::PseudoTerminal)); // told by its name once gone
        // The lowest free number is given out next: most likely this one, but others may take it first.
        std::vector<std::unique_ptr<PseudoTerminal>> others;
        for (int i = 0; i < 4 && (others.empty() || others.back()->slavePath() != path); ++i)
            others.push_back(std::make_unique<PseudoTerminal>());
        if (others.back()->slavePath() == path)
            QVERIFY(!opened.isSameDevice(reader.identify(path)));
    }

    void sameDevice_data()
    {
        QTest::addColumn<DeviceIdentity>("opened");
        QTest::addColumn<DeviceIdentity>("now");
        QTest::addColumn<bool>("same");
        const QString link = u"/dev/serial/by-id/usb-FTDI_A10K-if00-port0"_s;
        QTest::newRow("link, whatever it names now") << ofKind(Kind::Link, link) << ofKind(Kind::Link, link) << true;
        QTest::newRow("link replaced by a device node")
            << ofKind(Kind::Link, link) << ofKind(Kind::Node, link, u"188:0"_s) << false;
        QTest::newRow("pseudo-terminal, same number")
            << ofKind(Kind::PseudoTerminal, u"/dev/pts/3"_s, u"136:3"_s)
            << ofKind(Kind::PseudoTerminal, u"/dev/pts/3"_s, u"136:3"_s) << false;
        QTest::newRow("adapter back in its socket") << usb(u"1-2"_s, u"A10K"_s) << usb(u"1-2"_s, u"A10K"_s) << true;
        QTest::newRow("adapter back in another socket")
            << usb(u"1-2"_s, u"A10K"_s) << usb(u"1-3.1"_s, u"A10K"_s) << true;
        QTest::newRow("another adapter of the model in the socket")
            << usb(u"1-2"_s, u"A10K"_s) << usb(u"1-2"_s, u"B77Q"_s) << false;
        QTest::newRow("no serial number, same socket") << usb(u"1-2"_s, {}) << usb(u"1-2"_s, {}) << true;
        QTest::newRow("no serial number, another socket") << usb(u"1-2"_s, {}) << usb(u"1-3"_s, {}) << false;
        QTest::newRow("another port of a multi-port adapter")
            << usb(u"1-2"_s, u"FT4X"_s, u"00"_s) << usb(u"1-2"_s, u"FT4X"_s, u"01"_s) << false;
        QTest::newRow("another product, same serial number")
            << usb(u"1-2"_s, u"0001"_s) << usb(u"1-2"_s, u"0001"_s, u"00"_s, u"1a86:7523"_s) << false;
        QTest::newRow("adapter replaced by a node without USB")
            << usb(u"1-2"_s, u"A10K"_s) << ofKind(Kind::Node, u"/dev/ttyUSB0"_s, u"188:0"_s) << false;
        QTest::newRow("built-in port") << ofKind(Kind::Node, u"/dev/ttyAMA0"_s, u"204:64"_s)
                                       << ofKind(Kind::Node, u"/dev/ttyAMA0"_s, u"204:64"_s) << true;
        QTest::newRow("another node at the path") << ofKind(Kind::Node, u"/dev/ttyAMA0"_s, u"204:64"_s)
                                                  << ofKind(Kind::Node, u"/dev/ttyAMA0"_s, u"4:64"_s) << false;
    }
    void sameDevice()
    {
        QFETCH(DeviceIdentity, opened);
        QFETCH(DeviceIdentity, now);
        QFETCH(bool, same);
        QCOMPARE(opened.isSameDevice(now), same);
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_deviceidentity.moc"
