#include "windowfixture.h"

#include "comport.h"
#include "mousepressbutton.h"
#include "portreconnector.h"

#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The state line heading the port button's tooltip.
QString stateLine(const WindowParts &parts)
{
    return parts.portButton->toolTip().section(u'\n', 0, 0);
}

// A window on a device reached through a link in a folder of its own, as /dev/serial/by-id holds them.
struct LinkedDevice
{
    explicit LinkedDevice(WindowFixture &fixture, const QByteArray &moreSettings = {})
        : fixture(fixture)
        , folder(fixture.folder() + u"/by-id"_s)
        , link(folder + u"/usb-Board_1234-if00"_s)
    {
        QDir().mkpath(folder);
        QFile::link(device->slavePath(), link);
        fixture.writeSettings("[Serial]\r\nDevice=" + link.toLocal8Bit() + "\r\n" + moreSettings);
        fixture.start();
    }
    // The link goes first, as udev removes it, then the far end hangs up.
    void unplug()
    {
        QFile::remove(link);
        device->closeMaster();
    }
    bool plugIn()
    {
        device = std::make_unique<PseudoTerminal>();
        return QFile::link(device->slavePath(), link);
    }
    PortReconnector *reconnector() const { return fixture.window().findChild<PortReconnector *>(u"reconnector"_s); }

    WindowFixture &fixture;
    QString folder;
    QString link;
    std::unique_ptr<PseudoTerminal> device = std::make_unique<PseudoTerminal>();
};

} // namespace

class TestWindowReconnect : public QObject
{
    Q_OBJECT

private slots:
    // The device goes and comes back behind the same link: no box, the log goes on with a
    // marker row for each, and the button tells the state meanwhile.
    void lostPortComesBackInTheSameLog()
    {
        WindowFixture fixture;
        LinkedDevice usb(fixture);
        const WindowParts &parts = fixture.parts();
        QCOMPARE(stateLine(parts), u"Open"_s);
        QVERIFY(parts.portButton->toolTip().contains(u"press to choose another"_s));
        const qint64 openIcon = parts.portButton->icon().cacheKey();
        const QString caption = parts.portButton->text();
        QVERIFY(usb.device->write("before\n"));
        QVERIFY(fixture.waitForRows(1));

        usb.unplug();
        QVERIFY(fixture.waitForRows(2));
        QCOMPARE(fixture.dataTexts().constLast(), u"<< PORT LOST >>"_s);
        QCOMPARE(stateLine(parts), u"Lost: the device hung up; waiting for %1 to come back"_s.arg(usb.link));
        QVERIFY(parts.portButton->toolTip().contains(u"press to choose another"_s));
        QVERIFY(parts.portButton->icon().cacheKey() != openIcon);
        QCOMPARE(parts.portButton->text(), caption);

        QVERIFY(usb.plugIn());
        QVERIFY(fixture.waitForRows(3));
        QCOMPARE(stateLine(parts), u"Open"_s);
        QVERIFY(usb.device->write("after\n"));
        QVERIFY(fixture.waitForRows(4));
        QCOMPARE(fixture.dataTexts(),
            (QStringList { u"before"_s, u"<< PORT LOST >>"_s, u"<< PORT REOPENED >>"_s, u"after"_s }));
        QCOMPARE(parts.pages->count(), 1); // nothing archived
        QVERIFY(fixture.errors.isEmpty());
        QCOMPARE(parts.portButton->text(), caption);
        fixture.closeWindow();
        QVERIFY(!fixture.settingsBytes().contains("Reconnect")); // not in the file before
    }

    // Reconnect=0: the loss is reported as before, the port stays closed, the key is kept.
    void switchedOffShowsTheBox()
    {
        WindowFixture fixture;
        LinkedDevice usb(fixture, "Reconnect=0\r\n");
        const WindowParts &parts = fixture.parts();
        usb.unplug();
        QTRY_COMPARE(fixture.errors.size(), 1);
        const QString lost = u"Serial port %1 was lost: the device hung up; the port is closed"_s.arg(
            PortNames::pathAndDevice(usb.link));
        QCOMPARE(fixture.errors.constFirst(), lost + u'.'); // as the box shows it
        QCOMPARE(stateLine(parts), u"Closed: "_s + lost);
        QVERIFY(!usb.reconnector()->isWaiting());
        QVERIFY(usb.plugIn());
        QTest::qWait(int((PortReconnector::RetryInterval + std::chrono::milliseconds(500)).count()));
        QVERIFY(!parts.port->isOpen());
        QVERIFY(!fixture.dataTexts().contains(u"<< PORT LOST >>"_s));
        fixture.closeWindow();
        QVERIFY(fixture.settingsBytes().contains("\r\nReconnect=0\r\n"));
    }

    // Choosing a port while waiting wins: the lost device's return opens nothing.
    void choosingAPortStopsTheWaiting()
    {
        WindowFixture fixture;
        LinkedDevice usb(fixture);
        const WindowParts &parts = fixture.parts();
        usb.unplug();
        QTRY_VERIFY(usb.reconnector()->isWaiting());
        fixture.choosePort(1);
        QVERIFY(!usb.reconnector()->isWaiting());
        QVERIFY(parts.port->isOpen());
        QCOMPARE(parts.port->devicePath(), QString());
        QCOMPARE(stateLine(parts), u"Open"_s);
        QVERIFY(usb.plugIn());
        QTest::qWait(int((PortReconnector::RetryInterval + std::chrono::milliseconds(500)).count()));
        QVERIFY(!fixture.dataTexts().contains(u"<< PORT REOPENED >>"_s));
        QVERIFY(fixture.pty.write("chosen\n"));
        QTRY_VERIFY(fixture.dataTexts().contains(u"chosen"_s));
        QVERIFY(fixture.errors.isEmpty());
    }

    // A port that failed to open says why on its button.
    void failedOpeningShowsOnTheButton()
    {
        WindowFixture fixture;
        const QString missing = fixture.folder() + u"/gone"_s;
        fixture.writeSettings("[Serial]\r\nDevice=" + missing.toLocal8Bit() + "\r\n");
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QCOMPARE(fixture.errors.size(), 1);
        QCOMPARE(stateLine(parts) + u'.', u"Closed: "_s + fixture.errors.constFirst());
        QVERIFY(!parts.portButton->icon().isNull());
        const qint64 failedIcon = parts.portButton->icon().cacheKey();
        fixture.choosePort(1);
        QCOMPARE(stateLine(parts), u"Open"_s);
        QVERIFY(parts.portButton->icon().cacheKey() != failedIcon);
    }
};

QTEST_MAIN(TestWindowReconnect)
#include "tst_windowreconnect.moc"
