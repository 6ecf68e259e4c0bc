#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <utility>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// "major:minor" of a device node, as /sys/dev/char names it; empty when it is no device.
inline QString deviceNumberOf(const QString &node)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(node).constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return {};
    return QStringLiteral("%1:%2").arg(major(info.st_rdev)).arg(minor(info.st_rdev));
}

// A sysfs tree of our own, laid out as Linux lays out tty devices: <root>/dev/char/<major:minor>
// links to the tty's folder, which lies below its USB interface and USB device (or below a
// platform device for a built-in port). Any real device node (a pseudo-terminal, /dev/null)
// can so be shown as whatever device a test needs.
class FakeSysfs
{
public:
    struct Usb
    {
        QString usbPath; // "1-2.3"
        QString vendor; // "0403"
        QString product; // "6001"
        QString serial; // empty: the device has none
        QString interface = QStringLiteral("00");
    };

    explicit FakeSysfs(QString root)
        : m_root(std::move(root))
    { }
    QString root() const { return m_root; }

    // Shows `node` as the port `tty` of a USB device.
    bool addUsbTty(const QString &node, const Usb &usb, const QString &tty)
    {
        const QString hub = m_root + QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1");
        const QString device = hub + QLatin1Char('/') + usb.usbPath;
        const QString interface = device + QLatin1Char('/') + usb.usbPath + QStringLiteral(":1.") + usb.interface;
        // The root hub is a USB device too: the nearest one above the tty is the adapter.
        bool ok = write(hub, QStringLiteral("idVendor"), QStringLiteral("1d6b"))
            && write(hub, QStringLiteral("idProduct"), QStringLiteral("0002"))
            && write(device, QStringLiteral("idVendor"), usb.vendor)
            && write(device, QStringLiteral("idProduct"), usb.product)
            && write(interface, QStringLiteral("bInterfaceNumber"), usb.interface);
        if (!usb.serial.isEmpty())
            ok = ok && write(device, QStringLiteral("serial"), usb.serial);
        return ok && linkDevice(node, interface + QLatin1Char('/') + tty + QStringLiteral("/tty/") + tty);
    }
    // Shows `node` as a built-in port, with no USB device above it.
    bool addPlatformTty(const QString &node, const QString &tty)
    {
        return linkDevice(node, m_root + QStringLiteral("/devices/platform/serial8250/tty/") + tty);
    }

private:
    static bool write(const QString &folder, const QString &name, const QString &value)
    {
        QFile file(folder + QLatin1Char('/') + name);
        return QDir().mkpath(folder) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(value.toUtf8() + '\n') > 0;
    }
    bool linkDevice(const QString &node, const QString &ttyFolder)
    {
        const QString number = deviceNumberOf(node);
        const QString link = m_root + QStringLiteral("/dev/char/") + number;
        QFile::remove(link); // a number given again now names another device
        return !number.isEmpty() && QDir().mkpath(ttyFolder) && QDir().mkpath(m_root + QStringLiteral("/dev/char"))
            && QFile::link(ttyFolder, link);
    }

    QString m_root;
};
