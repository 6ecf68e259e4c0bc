#include "deviceidentityreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <optional>
#include <utility>

namespace {

const QLatin1StringView PseudoTerminalFolder("/dev/pts/");
// From a tty's sysfs folder up to its USB device is three or four steps; more is no USB device.
constexpr int MaxStepsToUsbDevice = 8;

QString readAttribute(const QDir &folder, const QString &name)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Attributes are one short line; a bound keeps an odd file from being read whole.
    return QString::fromUtf8(file.read(256)).trimmed();
}

struct UsbDevice
{
    QString vendorProduct;
    QString serialNumber;
    QString interfaceNumber;
    QString usbPath;
};

// Walks up from a device's sysfs folder to the USB device that holds it: the first folder
// with idVendor and idProduct. The interface comes on the way (bInterfaceNumber).
std::optional<UsbDevice> usbDeviceAbove(const QString &deviceFolder, const QString &sysRoot)
{
    QDir folder(deviceFolder);
    UsbDevice usb;
    for (int step = 0; step < MaxStepsToUsbDevice; ++step) {
        if (!folder.absolutePath().startsWith(sysRoot + QLatin1Char('/')))
            return std::nullopt;
        if (usb.interfaceNumber.isEmpty() && folder.exists(QStringLiteral("bInterfaceNumber")))
            usb.interfaceNumber = readAttribute(folder, QStringLiteral("bInterfaceNumber"));
        if (folder.exists(QStringLiteral("idVendor")) && folder.exists(QStringLiteral("idProduct"))) {
            usb.vendorProduct = readAttribute(folder, QStringLiteral("idVendor")) + QLatin1Char(':')
                + readAttribute(folder, QStringLiteral("idProduct"));
            usb.serialNumber = readAttribute(folder, QStringLiteral("serial"));
            usb.usbPath = folder.dirName();
            return usb;
        }
        if (!folder.cdUp())
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

DeviceIdentityReader::DeviceIdentityReader(Roots roots)
    : m_roots(std::move(roots))
{ }

DeviceIdentity DeviceIdentityReader::identify(const QString &path) const
{
    if (QFileInfo(path).isSymLink()) {
        DeviceIdentity identity;
        identity.kind = DeviceIdentity::Kind::Link;
        identity.path = path;
        return identity;
    }
    return identifyDevice(path);
}

DeviceIdentity DeviceIdentityReader::identifyDevice(const QString &path) const
{
    DeviceIdentity identity;
    identity.path = path;
    const QString node = QFileInfo(path).canonicalFilePath();

    struct stat info
    {
    };
    if (!node.isEmpty() && ::stat(QFile::encodeName(node).constData(), &info) == 0 && S_ISCHR(info.st_mode)) {
        identity.deviceNumber = QStringLiteral("%1:%2").arg(major(info.st_rdev)).arg(minor(info.st_rdev));
        const QString sysRoot = QFileInfo(m_roots.sys).canonicalFilePath();
        const QString deviceFolder
            = QFileInfo(m_roots.sys + QStringLiteral("/dev/char/") + identity.deviceNumber).canonicalFilePath();
        if (!sysRoot.isEmpty() && !deviceFolder.isEmpty()) {
            if (const std::optional<UsbDevice> usb = usbDeviceAbove(deviceFolder, sysRoot)) {
                identity.kind = DeviceIdentity::Kind::Usb;
                identity.vendorProduct = usb->vendorProduct;
                identity.serialNumber = usb->serialNumber;
                identity.interfaceNumber = usb->interfaceNumber;
                identity.usbPath = usb->usbPath;
                const QFileInfoList names
                    = QDir(m_roots.stableNames)
                          .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
                for (const QFileInfo &name : names) {
                    if (name.canonicalFilePath() == node) {
                        identity.stableName = name.fileName();
                        break;
                    }
                }
                return identity;
            }
        }
    }
    // A pseudo-terminal is told by its name, which stays readable after it went away.
    if ((node.isEmpty() ? QDir::cleanPath(path) : node).startsWith(PseudoTerminalFolder))
        identity.kind = DeviceIdentity::Kind::PseudoTerminal;
    return identity;
}
