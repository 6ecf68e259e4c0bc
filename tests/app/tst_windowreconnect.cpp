#include "windowfixture.h"

#include "comport.h"
#include "deviceholdingprocess.h"
#include "mousepressbutton.h"
#include "portreconnector.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <vector>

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

    // A bare pseudo-terminal that goes away is not waited for: the button says so, and the
    // terminal that gets its number next (another program's) is left alone.
    void lostPseudoTerminalStaysClosed()
    {
        WindowFixture fixture;
        auto pty = std::make_unique<PseudoTerminal>();
        const QString path = pty->slavePath();
        fixture.writeSettings("[Serial]\r\nDevice=" + path.toLocal8Bit() + "\r\n");
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QCOMPARE(stateLine(parts), u"Open"_s);
        const QString caption = parts.portButton->text();
        QCOMPARE(caption, PortNames::displayNameOfPath(path));

        pty->closeMaster();
        QVERIFY(fixture.waitForRows(1));
        QCOMPARE(fixture.dataTexts(), QStringList { u"<< PORT LOST >>"_s });
        QCOMPARE(stateLine(parts), u"Lost: %1; a pseudo-terminal does not come back; choose it again"_s.arg(caption));
        // The lowest free number is given out next: most likely this one.
        std::vector<std::unique_ptr<PseudoTerminal>> others;
        for (int i = 0; i < 4 && (others.empty() || others.back()->slavePath() != path); ++i)
            others.push_back(std::make_unique<PseudoTerminal>());
        QTest::qWait(300);
        QVERIFY(!parts.port->isOpen());
        QCOMPARE(fixture.dataTexts(), QStringList { u"<< PORT LOST >>"_s });
        QVERIFY(fixture.errors.isEmpty());
        QCOMPARE(parts.portButton->text(), caption);

        fixture.choosePort(1);
        QCOMPARE(stateLine(parts), u"Open"_s);
    }

    // Another program has the device open: a lost port that comes back so waits and names it,
    // and the port menu marks it; once it lets go the port opens.
    void heldDeviceIsNamedAndWaitedFor()
    {
        WindowFixture fixture;
        LinkedDevice usb(fixture);
        const WindowParts &parts = fixture.parts();
        usb.unplug();
        QTRY_VERIFY(usb.reconnector()->isWaiting());
        usb.device = std::make_unique<PseudoTerminal>();
        DeviceHoldingProcess other(usb.device->slavePath());
        QVERIFY(other.waitUntilHolding());
        QVERIFY(QFile::link(usb.device->slavePath(), usb.link));
        QTRY_COMPARE(stateLine(parts),
            u"Lost: the device hung up; waiting for %1 to come back; in use by sleep, pid %2"_s.arg(usb.link).arg(
                other.pid()));
        QVERIFY(!parts.port->isOpen());

        const quint16 held = WindowFixture::portOf(*usb.device);
        fixture.systemPorts.append({ held, usb.device->slavePath(), u"pseudo-terminal"_s });
        QTest::mousePress(parts.portButton, Qt::LeftButton);
        parts.portMenu->close();
        const QList<QAction *> entries = parts.portMenu->actions();
        const auto entry = std::find_if(entries.cbegin(), entries.cend(),
            [held](const QAction *action) { return action->data() == QVariant(uint(held)); });
        QVERIFY(entry != entries.cend());
        QCOMPARE((*entry)->text(), u"%1 \u2014 in use by sleep"_s.arg(PortNames::displayName(held)));
        QCOMPARE((*entry)->toolTip(), u"%1\nin use by sleep, pid %2"_s.arg(usb.device->slavePath()).arg(other.pid()));

        other.release();
        // Letting go shows in no folder: the slow retry sees it.
        QTRY_VERIFY_WITH_TIMEOUT(parts.port->isOpen(), int((PortReconnector::RetryInterval * 3).count()));
        QCOMPARE(stateLine(parts), u"Open"_s);
        QCOMPARE(fixture.dataTexts(), (QStringList { u"<< PORT LOST >>"_s, u"<< PORT REOPENED >>"_s }));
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
