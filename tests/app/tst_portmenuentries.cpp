/*
 * Checks how a list of serial devices becomes menu entries, which entry counts as the device in
 * use, and which port the chooser dialog selects at first. The input is made up: lists of numbers,
 * paths and descriptions go through portMenuEntries(), and its captions, numbers and tooltips are
 * compared in order. entryInUse() is tried on plain files and links in a temporary folder, since
 * it has to tell when two paths lead to the same device. No test opens a serial port, and none
 * shares state with another.
 */
#include "portchooserdialog.h"
#include "portmenuentries.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

// Makes the list type known to QMetaType, so that it can be a column of test data and be fetched
// by QFETCH.
Q_DECLARE_METATYPE(QList<PortNames::SystemPort>)

class TestPortMenuEntries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void orderAndNumbers_data()
    {
        QTest::addColumn<QList<PortNames::SystemPort>>("devices");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QList<quint16>>("numbers");
        // Builds a device from its number alone, with the path the port table gives it: 4 is
        // ttyS3, 100 is ttyUSB0 and 200 is ttyACM0. A number without a path would get an empty
        // one.
        const auto port = [](quint16 number, const char *description = "") {
            return PortNames::SystemPort { number, PortNames::devicePath(number).value_or(QString()),
                QString::fromLatin1(description) };
        };
        // The character 1 sorts before 2, so port 110 lands between 101 and 102.
        QTest::newRow("names compare as text: ttyUSB10 before ttyUSB2")
            << QList<PortNames::SystemPort> { port(102), port(110), port(101) }
            << QStringList { u"ttyUSB1"_qs, u"ttyUSB10"_qs, u"ttyUSB2"_qs } << QList<quint16> { 101, 110, 102 };
        QTest::newRow("kinds of device sort by name, not by number")
            << QList<PortNames::SystemPort> { port(100, "FT232R USB UART"), port(4), port(200, "Arduino Uno") }
            << QStringList { u"ttyACM0  Arduino Uno"_qs, u"ttyS3"_qs, u"ttyUSB0  FT232R USB UART"_qs }
            << QList<quint16> { 200, 4, 100 };
        // As plain text "serial/by-id" would sort before "ttyS3"; entries with number 0 still form
        // a second group, sorted by name within itself.
        QTest::newRow("names opened by path come after the numbered devices")
            << QList<PortNames::SystemPort> { { 0, u"/dev/serial/by-id/usb-B"_qs, u"ttyUSB1"_qs }, port(4),
                   { 0, u"/dev/serial/by-id/usb-A"_qs, u"ttyUSB0"_qs } }
            << QStringList { u"ttyS3"_qs, u"serial/by-id/usb-A  ttyUSB0"_qs, u"serial/by-id/usb-B  ttyUSB1"_qs }
            << QList<quint16> { 4, 0, 0 };
        QTest::newRow("no devices, no entries")
            << QList<PortNames::SystemPort> {} << QStringList {} << QList<quint16> {};
    }
    void orderAndNumbers()
    {
        QFETCH(QList<PortNames::SystemPort>, devices);
        QFETCH(QStringList, captions);
        QFETCH(QList<quint16>, numbers);
        QStringList gotCaptions;
        QList<quint16> gotNumbers;
        for (const PortMenuEntry &entry : portMenuEntries(devices)) {
            gotCaptions.append(entry.caption);
            gotNumbers.append(entry.number);
            // Entries opened by path have number 0 and no row in the port table to compare with,
            // so only their captions and order are checked.
            if (entry.number != 0)
                QCOMPARE(entry.path, PortNames::devicePath(entry.number).value_or(QString()));
        }
        QCOMPARE(gotCaptions, captions);
        QCOMPARE(gotNumbers, numbers);
    }

    // A device another process has open names that process, with its process number in the
    // tooltip; the others keep their description and path.
    void heldDevicesAreMarked()
    {
        const QString stableName = u"/dev/serial/by-id/usb-A"_qs;
        const QList<PortNames::SystemPort> devices { { 1003, u"/dev/pts/3"_qs, u"pseudo-terminal"_qs },
            { 0, stableName, u"ttyUSB1"_qs }, { 100, u"/dev/ttyUSB0"_qs, u"FT232R USB UART"_qs } };
        // Holders are looked up by the path as the list has it, here also a link, and not by the
        // device file behind it.
        const QHash<QString, DeviceHolder> holders { { u"/dev/pts/3"_qs, { 4242, u"bash"_qs } },
            { stableName, { 777, u"simulator"_qs } } };
        QStringList captions;
        QStringList toolTips;
        for (const PortMenuEntry &entry : portMenuEntries(devices, holders)) {
            captions.append(entry.caption);
            toolTips.append(entry.toolTip);
        }
        // The holder takes the place of the description: "pseudo-terminal" and "ttyUSB1" are gone
        // from the captions. The order is still numbered devices first, by name, then paths.
        QCOMPARE(captions,
            (QStringList { u"pts/3 \u2014 in use by bash"_qs, u"ttyUSB0  FT232R USB UART"_qs,
                u"serial/by-id/usb-A \u2014 in use by simulator"_qs }));
        QCOMPARE(toolTips,
            (QStringList { u"/dev/pts/3\nin use by bash, pid 4242"_qs, u"/dev/ttyUSB0"_qs,
                stableName + u"\nin use by simulator, pid 777"_qs }));
    }

    // The entry checked for the device in use: by its number, by its path, or by the device
    // file a link names. Real files and links in a temporary folder stand in for /dev.
    void entryOfTheDeviceInUse_data()
    {
        QTest::addColumn<quint16>("number");
        QTest::addColumn<QString>("path"); // in the folder; empty: opened by number
        QTest::addColumn<int>("entry");
        QTest::newRow("by number") << quint16(101) << QString() << 0;
        QTest::newRow("a number the menu does not list") << quint16(102) << QString() << -1;
        QTest::newRow("by a listed path") << quint16(0) << u"tty0"_qs << 1;
        // usb-A leads to tty1, which is entry 2, so both entries fit. The exact path wins over the
        // shared device file, hence 3.
        QTest::newRow("a listed link, not the device it names") << quint16(0) << u"by-id/usb-A"_qs << 3;
        QTest::newRow("another link to a listed device") << quint16(0) << u"by-path/port-0"_qs << 1;
        // tty2 has no entry of its own, but usb-B, entry 4, leads to it: links are followed on the
        // side of the entries as well.
        QTest::newRow("the device behind a listed link") << quint16(0) << u"tty2"_qs << 4;
        QTest::newRow("a device the menu does not list") << quint16(0) << u"tty3"_qs << -1;
        QTest::newRow("a path that does not exist") << quint16(0) << u"gone"_qs << -1;
    }
    void entryOfTheDeviceInUse()
    {
        QFETCH(quint16, number);
        QFETCH(QString, path);
        QFETCH(int, entry);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir folder(dir.path());
        QVERIFY(folder.mkpath(u"by-id"_qs) && folder.mkpath(u"by-path"_qs));
        // Empty files are enough, as only paths and links are compared. tty3 is created but not
        // listed, which sets an existing unknown device apart from a path that does not exist.
        for (const QString &device : { u"tty0"_qs, u"tty1"_qs, u"tty2"_qs, u"tty3"_qs }) {
            QFile file(folder.filePath(device));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(folder.filePath(u"tty1"_qs), folder.filePath(u"by-id/usb-A"_qs)));
        QVERIFY(QFile::link(folder.filePath(u"tty2"_qs), folder.filePath(u"by-id/usb-B"_qs)));
        QVERIFY(QFile::link(folder.filePath(u"tty0"_qs), folder.filePath(u"by-path/port-0"_qs)));
        const auto listed = [&folder](const QString &name) {
            return PortMenuEntry { name, 0, folder.filePath(name), QString() };
        };
        // The positions are the numbers expected in the data: 0 the numbered port, 1 tty0, 2 tty1,
        // 3 usb-A, 4 usb-B.
        const QList<PortMenuEntry> entries { { u"ttyUSB1"_qs, 101, u"/dev/ttyUSB1"_qs, QString() }, listed(u"tty0"_qs),
            listed(u"tty1"_qs), listed(u"by-id/usb-A"_qs), listed(u"by-id/usb-B"_qs) };
        // An empty name must stay empty, because filePath() would turn it into the folder's own
        // path and the row would no longer test an opening by number.
        QCOMPARE(entryInUse(entries, number, path.isEmpty() ? QString() : folder.filePath(path)), entry);
    }

    // The chooser asked for a port offers numbered ports only, a USB adapter first in mind.
    void chooserPreselectsAUsbDevice_data()
    {
        QTest::addColumn<QList<quint16>>("numbers");
        QTest::addColumn<int>("chosen");
        QTest::newRow("USB adapter after the machine's ports") << QList<quint16> { 1, 2, 100 } << 100;
        QTest::newRow("modem-class device") << QList<quint16> { 1, 200, 101 } << 200;
        QTest::newRow("no USB device: the first") << QList<quint16> { 1, 2 } << 1;
    }
    void chooserPreselectsAUsbDevice()
    {
        QFETCH(QList<quint16>, numbers);
        QFETCH(int, chosen);
        QList<PortNames::SystemPort> ports;
        for (const quint16 number : numbers)
            ports.append({ number, PortNames::devicePath(number).value_or(QString()), {} });
        // Each list also gets a device known only by path. The dialog can return only a port
        // number, so the count below must not include this one.
        ports.append({ 0, u"/dev/serial/by-id/usb-X"_qs, {} });
        const PortChooserDialog dialog(ports);
        QCOMPARE(dialog.chosenPort(), std::optional<quint16>(quint16(chosen)));
        QCOMPARE(dialog.findChild<QComboBox *>()->count(), numbers.size());
    }
};

QTEST_MAIN(TestPortMenuEntries)
#include "tst_portmenuentries.moc"
