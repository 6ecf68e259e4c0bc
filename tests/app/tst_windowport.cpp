// Choosing port, baud rate and mode from the window's menus; modem-status markers.
#include "windowfixture.h"

#include "archivedpage.h"
#include "capturesession.h"
#include "fakelinestatesource.h"
#include "fixedtexts.h"
#include "frozenlogmodel.h"
#include "mousepressbutton.h"
#include "portnames.h"
#include "rowmodel.h"
#include "vantreelapplication.h"

#include <QAction>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

QAction *entryWithData(QMenu *menu, const QVariant &data)
{
    for (QAction *action : menu->actions())
        if (action->data() == data)
            return action;
    return nullptr;
}

// Port button, "Other...", and the path typed into the question.
void chooseOther(const WindowParts &parts, const QString &path)
{
    QTest::mousePress(parts.portButton, Qt::LeftButton);
    parts.portMenu->close();
    auto *other = parts.portMenu->findChild<QAction *>(QStringLiteral("otherPortAction"));
    QVERIFY(other);
    answerNextDialog(true, [path](QDialog &dialog) { static_cast<QInputDialog &>(dialog).setTextValue(path); });
    other->trigger();
}

} // namespace

class TestWindowPort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "Other..." takes a network address: a malformed one is told and changes nothing; a raw
    // TCP port shows its address, captures what the server sends, and its line settings dialog
    // says they do not reach the line.
    void otherTakesNetworkAddresses()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        const QString before = parts.portButton->text();
        chooseOther(parts, u"socket://bench-pi:99999"_qs);
        QCOMPARE(fixture.errors,
            QStringList { FixedText::Port::badAddress.toString().arg(
                              u"socket://bench-pi:99999"_qs, FixedText::Port::addressBadPort.toString().arg(u"99999"))
                + u'.' }); // the message box ends it as a sentence
        QCOMPARE(parts.portButton->text(), before);
        QVERIFY(parts.port->isOpen());
        QVERIFY(parts.port->devicePath().isEmpty());

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString address = u"socket://127.0.0.1:%1"_qs.arg(server.serverPort());
        chooseOther(parts, address);
        QCOMPARE(fixture.errors.size(), 1);
        QCOMPARE(parts.portButton->text(), address);
        QVERIFY(parts.portButton->toolTip().contains(address));
        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
        client->write("over the network\n");
        QVERIFY(fixture.waitForRows(1));
        QCOMPARE(parts.rows().dataText(0), u"over the network"_qs);

        QString note;
        answerNextDialog(false, [&note](QDialog &dialog) {
            if (auto *label = dialog.findChild<QLabel *>(QStringLiteral("lineSettingsNote")))
                note = label->text();
        });
        auto *lineSettings = parts.baudMenu->findChild<QAction *>(QStringLiteral("lineSettingsAction"));
        QVERIFY(lineSettings);
        lineSettings->trigger();
        QCOMPARE(note, FixedText::LineDialog::notApplied.toString());
    }

    void baudChangeReopensAndArchives_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QByteArray>("logged");
        QTest::addColumn<int>("pagesAfter");
        QTest::newRow("another rate") << 115200 << QByteArray("row\n") << 2;
        QTest::newRow("the rate in effect") << 9600 << QByteArray("row\n") << 2;
        QTest::newRow("an empty log archives nothing") << 19200 << QByteArray() << 1;
    }
    void baudChangeReopensAndArchives()
    {
        QFETCH(int, rate);
        QFETCH(QByteArray, logged);
        QFETCH(int, pagesAfter);
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        if (!logged.isEmpty()) {
            QVERIFY(fixture.pty.write(logged));
            QVERIFY(fixture.waitForRows(1));
        }
        QAction *entry = entryWithData(parts.baudMenu, rate);
        QVERIFY(entry);
        entry->trigger();
        QVERIFY(fixture.errors.isEmpty());
        QVERIFY(parts.port->isOpen());
        QCOMPARE(parts.port->baudRate(), rate);
        QCOMPARE(parts.baudButton->text(), QString::number(rate));
        QCOMPARE(parts.pages->count(), pagesAfter);
        QCOMPARE(parts.rows().storedRowCount(), 0);

        // The re-opened port still captures.
        QVERIFY(fixture.pty.write("after\n"));
        QVERIFY(fixture.waitForRows(1));
        QCOMPARE(parts.rows().dataText(0), QStringLiteral("after"));
    }

    void portChangeOpensTheChosenDevice()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(fixture.pty.write("on the first port\n"));
        QVERIFY(fixture.waitForRows(1));
        PseudoTerminal other;
        fixture.choosePort(WindowFixture::portOf(other));
        QCOMPARE(parts.port->portNumber(), WindowFixture::portOf(other));
        QCOMPARE(parts.portButton->text(), PortNames::displayName(WindowFixture::portOf(other)));
        QCOMPARE(parts.pages->count(), 2);
        // The page names the port its log came from, not the one chosen now.
        QVERIFY2(parts.pages->tabToolTip(1).startsWith(PortNames::displayName(1) + QStringLiteral(" at 9600 baud\n")),
            qPrintable(parts.pages->tabToolTip(1)));
        QVERIFY(other.write("on the second port\n"));
        QVERIFY(fixture.waitForRows(1));
        QCOMPARE(parts.rows().dataText(0), QStringLiteral("on the second port"));
    }

    // A device named by a path of its own (a stable by-id link, another program's
    // pseudo-terminal) is opened by that path, shown by its name and kept as Device; however
    // it was chosen.
    void aDevicePathIsOpenedByItsName_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addRow("settings file") << QStringLiteral("file");
        QTest::addRow("menu entry of a by-id name") << QStringLiteral("menu");
        QTest::addRow("Other... with a path") << QStringLiteral("other");
    }
    void aDevicePathIsOpenedByItsName()
    {
        QFETCH(QString, how);
        WindowFixture fixture;
        PseudoTerminal device;
        const QString link = fixture.folder() + QStringLiteral("/usb-Board_1234-if00");
        QVERIFY(QFile::link(device.slavePath(), link));
        if (how == QLatin1String("file"))
            fixture.writeSettings("[Serial]\r\nComport=" + QByteArray::number(WindowFixture::portOf(fixture.pty))
                + "\r\nDevice=" + link.toLocal8Bit() + "\r\n");
        else if (how == QLatin1String("menu"))
            fixture.systemPorts.append({ 0, link, QStringLiteral("pts/x") });
        fixture.start();
        const WindowParts &parts = fixture.parts();
        if (how == QLatin1String("menu")) {
            QTest::mousePress(parts.portButton, Qt::LeftButton);
            parts.portMenu->close();
            QAction *entry = entryWithData(parts.portMenu, link);
            QVERIFY(entry);
            QCOMPARE(entry->text(), PortNames::displayNameOfPath(link) + QStringLiteral("  pts/x"));
            entry->trigger();
        } else if (how == QLatin1String("other")) {
            chooseOther(parts, link);
        }
        QCOMPARE(parts.port->devicePath(), link);
        QCOMPARE(parts.portButton->text(), PortNames::displayNameOfPath(link));
        QVERIFY(device.write("through the link\n"));
        QVERIFY(fixture.waitForRows(1));
        QCOMPARE(fixture.dataTexts().constLast(), QStringLiteral("through the link"));
        QTest::mousePress(parts.portButton, Qt::LeftButton);
        parts.portMenu->close();
        if (QAction *entry = entryWithData(parts.portMenu, link))
            QVERIFY(entry->isChecked());
        QVERIFY(!entryWithData(parts.portMenu, 1u)->isChecked());
        fixture.closeWindow();
        QVERIFY(fixture.settingsBytes().contains("\r\nDevice=" + link.toLocal8Bit() + "\r\n"));
    }

    // A path the port table has a number for is kept as that number; choosing a numbered
    // port after a device path clears the path, and the file says so.
    void portNumbersWinOverPathsThatHaveOne()
    {
        WindowFixture fixture;
        PseudoTerminal other;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        chooseOther(parts, other.slavePath());
        QCOMPARE(parts.port->portNumber(), WindowFixture::portOf(other));
        QVERIFY(parts.port->devicePath().isEmpty());
        fixture.closeWindow();
        QVERIFY2(!fixture.settingsBytes().contains("Device="), fixture.settingsBytes().constData());

        WindowFixture withDevice;
        const QString link = withDevice.folder() + QStringLiteral("/link");
        QVERIFY(QFile::link(other.slavePath(), link));
        withDevice.writeSettings("[Serial]\r\nComport=1\r\nDevice=" + link.toLocal8Bit() + "\r\n");
        withDevice.start();
        QCOMPARE(withDevice.parts().port->devicePath(), link);
        withDevice.choosePort(WindowFixture::portOf(withDevice.pty));
        QVERIFY(withDevice.parts().port->devicePath().isEmpty());
        QVERIFY(withDevice.pty.write("numbered again\n"));
        QVERIFY(withDevice.waitForRows(1));
        withDevice.closeWindow();
        QVERIFY(withDevice.settingsBytes().contains(
            "Comport=" + QByteArray::number(WindowFixture::portOf(withDevice.pty)) + "\r\n"));
        QVERIFY(withDevice.settingsBytes().contains("\r\nDevice=\r\n"));
    }

    void failedOpeningKeepsTheNewValueAndTheOldCaption()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(fixture.pty.write("kept\n"));
        QVERIFY(fixture.waitForRows(1));
        const QString caption = parts.portButton->text();
        fixture.choosePort(65000); // /dev/pts/64000 does not exist
        QCOMPARE(fixture.errors,
            QStringList { QStringLiteral("Serial port %1 does not exist.").arg(PortNames::portAndDevice(65000)) });
        QCOMPARE(parts.port->portNumber(), quint16(65000));
        QVERIFY(!parts.port->isOpen());
        QCOMPARE(parts.pages->count(), 1);
        QCOMPARE(parts.rows().storedRowCount(), 1);
        QCOMPARE(parts.portButton->text(), caption);

        // Choosing a working port again retries the whole sequence.
        fixture.choosePort(1);
        QVERIFY(parts.port->isOpen());
        QCOMPARE(parts.pages->count(), 2);
        QCOMPARE(fixture.errors.size(), 1);
    }

    void modeSwitchContinuesTheOpenRow()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QTRY_VERIFY(!parts.session->idleTimer().isActive()); // its first tick would close the row
        QVERIFY(fixture.pty.write("AB"));
        QTRY_COMPARE(fixture.dataTexts(), QStringList { QStringLiteral("AB") });
        fixture.chooseMode(CaptureMode::Binary);
        QCOMPARE(parts.modeButton->text(), QStringLiteral("Binary"));
        QVERIFY(parts.port->isOpen());
        QVERIFY(fixture.pty.write("C"));
        QTRY_COMPARE(fixture.dataTexts(), QStringList { QStringLiteral("AB[43]") });
    }

    void menusOpenOnAnyMouseButton_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("left") << Qt::LeftButton;
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    void menusOpenOnAnyMouseButton()
    {
        QFETCH(Qt::MouseButton, button);
        WindowFixture fixture;
        PseudoTerminal other;
        fixture.systemPorts.append({ WindowFixture::portOf(other), other.slavePath(), QStringLiteral("Other") });
        fixture.start();
        const WindowParts &parts = fixture.parts();
        const std::pair<MousePressButton *, QMenu *> pairs[] = { { parts.baudButton, parts.baudMenu },
            { parts.modeButton, parts.modeMenu }, { parts.portButton, parts.portMenu } };
        for (const auto &[pressed, menu] : pairs) {
            QTest::mousePress(pressed, button, {}, QPoint(10, 5));
            QVERIFY(!menu->actions().isEmpty());
            QTRY_VERIFY(menu->isVisible());
            QCOMPARE(menu->pos(), pressed->mapToGlobal(QPoint(10, 5)));
            menu->close();
        }
        // The port menu is made anew at each press from the devices the system lists, then
        // a separator and "Other...".
        QCOMPARE(parts.portMenu->actions().size(), 2 + 2);
        QCOMPARE(parts.portMenu->actions().constLast()->text(), QStringLiteral("Other..."));
        QVERIFY(entryWithData(parts.portMenu, 1u)->isChecked());
        QVERIFY(!entryWithData(parts.portMenu, uint(WindowFixture::portOf(other)))->isChecked());
        // The rate in effect carries the check mark.
        QVERIFY(entryWithData(parts.baudMenu, 9600)->isChecked());
        QVERIFY(!entryWithData(parts.baudMenu, 19200)->isChecked());
    }

    void portMenuIsRemadeOnlyWhenTheDevicesChange()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        const auto press = [&parts] {
            QTest::mousePress(parts.portButton, Qt::LeftButton, {}, QPoint(10, 5));
            parts.portMenu->close();
            return parts.portMenu->actions();
        };
        // The devices, a separator and "Other...".
        const QList<QAction *> first = press();
        QCOMPARE(first.size(), 1 + 2);
        // A deleted action's address may come back for its successor: watch the object itself.
        const QPointer<QAction> kept = first.constFirst();
        QCOMPARE(press(), first);
        QVERIFY(kept);

        PseudoTerminal other;
        fixture.systemPorts.append({ WindowFixture::portOf(other), other.slavePath(), QStringLiteral("Other") });
        const QList<QAction *> second = press();
        QCOMPARE(second.size(), 2 + 2);
        QCOMPARE(second.at(1)->toolTip(), other.slavePath());
        // A device gone from the system leaves the menu at the next press.
        fixture.systemPorts.removeLast();
        QCOMPARE(press().size(), 1 + 2);
    }

    // Modem lines cannot be driven on a pseudo-terminal: the port reads them from a fake
    // at the operating-system boundary, and everything above it is the real code.
    void modemMarkers_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("change"); // bits: 1 CTS, 2 DSR, 4 DCD on, 8 DCD off, 16 ring pulse
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("pages");
        const QString cts = QStringLiteral("<< CTS STATE CHANGE >>");
        const QString dsr = QStringLiteral("<< DSR STATE CHANGE >>");
        const QString dcd = QStringLiteral("<< DCD STATE CHANGE >>");
        const QString ri = QStringLiteral("<< RI STATE CHANGE >>");
        QTest::newRow("CTS, no row open") << 1 << QByteArray() << 1 << QStringList { cts } << 1;
        QTest::newRow("DSR after an open row")
            << 1 << QByteArray("AB") << 2 << QStringList { u"AB"_qs, QString(), dsr } << 1;
        QTest::newRow("CTS and DSR in one notice, fixed order")
            << 1 << QByteArray("AB") << 3 << QStringList { u"AB"_qs, QString(), cts, dsr } << 1;
        QTest::newRow("DCD rising with rows archives first")
            << 1 << QByteArray("old\n") << 4 << QStringList { dcd } << 2;
        QTest::newRow("DCD rising on an empty log") << 1 << QByteArray() << 4 << QStringList { dcd } << 1;
        QTest::newRow("ring pulse seen by the counter only") << 1 << QByteArray() << 16 << QStringList { ri } << 1;
        // The pause has closed the Binary row by the time the line changes.
        QTest::newRow("binary mode: markers are text rows")
            << 2 << QByteArray("\x01\x02") << 1 << QStringList { u"[01][02]"_qs, cts } << 1;
    }
    void modemMarkers()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, before);
        QFETCH(int, change);
        QFETCH(QStringList, rows);
        QFETCH(int, pages);

        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        auto lines = std::make_shared<FakeLines>();
        lines->set(LineSnapshot { false, false, false, false, LineSnapshot::Counters {} });
        parts.port->setLineStateSourceFactory(FakeLines::factory(lines));
        // Re-open on the fake lines; the trigger armed at start-up comes along.
        fixture.chooseBaudRate(9600);
        fixture.chooseMode(mode == 2 ? CaptureMode::Binary : CaptureMode::Text);
        // The idle timer's first tick would close an early row: let it pass first.
        QTRY_VERIFY(!parts.session->idleTimer().isActive());
        if (!before.isEmpty()) {
            QVERIFY(fixture.pty.write(before));
            QTRY_VERIFY(parts.rows().storedRowCount() > 0);
            // A Binary row ends after a 50 ms pause; a Text row without LF stays open.
            QTRY_COMPARE(parts.session->hasOpenRow(), mode == 1 && !before.endsWith('\n'));
        }

        lines->change([change](LineSnapshot &s) {
            LineSnapshot::Counters counters = *s.counters;
            if (change & 1) {
                s.cts = true;
                ++counters.cts;
            }
            if (change & 2) {
                s.dsr = true;
                ++counters.dsr;
            }
            if (change & 4) {
                s.dcd = true;
                ++counters.dcd;
            }
            if (change & 16)
                ++counters.rng;
            s.counters = counters;
        });
        QTRY_COMPARE(fixture.dataTexts(), rows);
        QCOMPARE(parts.pages->count(), pages);
        if (pages > 1) {
            const qsizetype archived = before.count('\n') + (before.endsWith('\n') ? 0 : 1);
            QCOMPARE(qobject_cast<ArchivedPage *>(parts.pages->widget(1))->log().text().count('\n'), archived);
            // The carrier's page tells what it holds as a cleared one does.
            QVERIFY2(parts.pages->tabToolTip(1).endsWith(QStringLiteral("\n%1 row").arg(archived)),
                qPrintable(parts.pages->tabToolTip(1)));
        }

        // The handler re-armed the trigger: the next change gives the next marker.
        lines->change([](LineSnapshot &s) {
            s.cts = !s.cts;
            ++s.counters->cts;
        });
        QTRY_COMPARE(fixture.dataTexts().value(rows.size()), QStringLiteral("<< CTS STATE CHANGE >>"));
        QCOMPARE(parts.pages->count(), pages);
    }
};

int main(int argc, char *argv[])
{
    VantreelApplication app(argc, argv);
    TestWindowPort test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowport.moc"
