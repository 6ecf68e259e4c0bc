// Start-up, shut-down and the settings the window keeps; resize; font and colour dialogs;
// the default error report.
#include "windowfixture.h"

#include "capturesession.h"
#include "errorreport.h"
#include "fakelinestatesource.h"
#include "fixedtexts.h"
#include "loglistview.h"
#include "mousepressbutton.h"
#include "portnames.h"
#include "smalldisk.h"
#include "sntpclient.h"
#include "vantreelapplication.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <cmath>

// Runs the main window against the fixture's pseudo-terminal and checks what it shows, what it
// reports and which bytes it leaves in its settings file. Tests that need a settings file write it
// before start(), because the window reads it while starting, and read it back after
// closeWindow(), which is when the settings are saved. Dialogs are answered through a handler
// armed before the action that opens them, since a modal dialog would otherwise hold the test.
// Messages collect in fixture.errors, so an empty list proves that a step stayed quiet and an
// exact count proves that nothing was reported twice.
class TestWindowLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // No settings are written first, so every value checked here is a built-in default. The close
    // must then create a complete file out of those defaults.
    void startWithoutSettingsFileUsesTheLayout()
    {
        WindowFixture fixture;
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(fixture.errors.isEmpty());
        QVERIFY(parts.port->isOpen());
        QCOMPARE(parts.portButton->text(), PortNames::displayName(1));
        QCOMPARE(parts.baudButton->text(), QStringLiteral("9600"));
        QCOMPARE(parts.modeButton->text(), QStringLiteral("Text"));
        // The bounds are those of the outer frame, the same four numbers that the close writes as
        // Left, Top, Width and Height.
        QCOMPARE(window.frameGeometry(), QRect(191, 107, 867, 638));
        // The file stores a colour with red in the lowest byte: 253 + 254 * 256 + 233 * 65536 =
        // 15335165, the BgColor expected below.
        QCOMPARE(parts.currentLog->palette().color(QPalette::Base), QColor(253, 254, 233));
        // The default text colour follows the window's palette, so it is compared with the palette
        // and not with fixed components; the file keeps it as a negative code.
        QCOMPARE(parts.currentLog->palette().color(QPalette::Text), window.palette().color(QPalette::Text));
        QCOMPARE(window.windowTitle(), QStringLiteral("Vantreel"));
        QCOMPARE(parts.pages->tabText(0), QStringLiteral("Current"));

        fixture.closeWindow();
        // The whole file is compared byte for byte, which fixes the order of sections and keys as
        // well as the CR LF line ends.
        QCOMPARE(fixture.settingsBytes(),
            QByteArray("[Serial]\r\nComport=1\r\nBaudrate=9600\r\nProtocol=1\r\n"
                       "[Display]\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n"
                       "Left=191\r\nTop=107\r\nWidth=867\r\nHeight=638\r\n"
                       "[Internet]\r\nNTP Server=pool.ntp.org\r\n"));
        QVERIFY(fixture.errors.isEmpty());
    }

    void settingsRoundTripThroughStartAndClose()
    {
        WindowFixture fixture;
        // A second pseudo-terminal gives a port number other than the default 1, so the check on
        // the port button can only pass if the number came from the file.
        PseudoTerminal other;
        const QByteArray port = QByteArray::number(WindowFixture::portOf(other));
        // The input mixes what the reader must accept: a comment, lower-case names, blanks around
        // a value, hexadecimal with $ or 0x, an unknown key and a foreign section that ends its
        // lines with LF alone.
        fixture.writeSettings("; kept as it is\r\n[serial]\r\ncomport=" + port
            + "\r\nBaudrate= 1200 \r\nProtocol=3\r\n[Display]\r\nFgColor=$FF\r\nBgColor=0xFF00\r\n"
              "Left=10\r\nTop=20\r\nWidth=820\r\nHeight=500\r\nUnknown=x\r\n"
              "[Internet]\r\nNTP Server=\r\n[Other]\nodd line\n");
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY2(fixture.errors.isEmpty(), qPrintable(fixture.errors.join(QLatin1Char('\n'))));
        QCOMPARE(parts.portButton->text(), PortNames::displayName(WindowFixture::portOf(other)));
        QCOMPARE(parts.baudButton->text(), QStringLiteral("1200"));
        // The button shows the caption "Mode" for Protocol=3, not the name of a mode, so the
        // number itself is checked on the session.
        QCOMPARE(parts.modeButton->text(), QStringLiteral("Mode"));
        QCOMPARE(qint32(parts.session->mode()), 3);
        // $FF is 255, all of it in the lowest byte, which is red. 0xFF00 fills the second byte,
        // which gives the pure green background checked next.
        QCOMPARE(parts.currentLog->palette().color(QPalette::Text), QColor(255, 0, 0));
        QCOMPARE(parts.currentLog->palette().color(QPalette::Base), QColor(0, 255, 0));
        QCOMPARE(window.frameGeometry(), QRect(10, 20, 820, 500));
        // An empty server name in the file is a value of its own: it must not be replaced by the
        // default pool.ntp.org, which applies when the key is absent.
        QCOMPARE(parts.timeClient->host(), QString());

        fixture.chooseBackgroundColor(QColor(255, 0, 0)); // 0x0000FF in the file's byte order
        // The move changes Left and Top only, so Width and Height must come back with the numbers
        // the file already had.
        window.move(30, 40);
        fixture.closeWindow();
        // Keys keep the file's spelling; lines whose value did not change stay as they were.
        QCOMPARE(fixture.settingsBytes(),
            "; kept as it is\r\n[serial]\r\ncomport=" + port
                + "\r\nBaudrate= 1200 \r\nProtocol=3\r\n[Display]\r\nFgColor=255\r\nBgColor=255\r\n"
                  "Left=30\r\nTop=40\r\nWidth=820\r\nHeight=500\r\nUnknown=x\r\n"
                  "[Internet]\r\nNTP Server=\r\n[Other]\nodd line\n");
    }

    // A settings file may hold any 32-bit numbers for the bounds; the sums Qt computes from
    // them must not overflow, and the window must fit the desktop rather than dwarf it.
    void hostileBoundsStillShowTheWindow_data()
    {
        QTest::addColumn<QByteArray>("bounds");
        // Left + Width would be 4294967294 here, twice what a signed 32-bit integer can hold.
        QTest::newRow("32-bit maximum") << QByteArray("Left=2147483647\r\nTop=2147483647\r\n"
                                                      "Width=2147483647\r\nHeight=2147483647\r\n");
        // Negative sizes are no valid size at all, and negating -2147483648 overflows as well.
        QTest::newRow("32-bit minimum") << QByteArray("Left=-2147483648\r\nTop=-2147483648\r\n"
                                                      "Width=-2147483648\r\nHeight=-2147483648\r\n");
        // Nothing overflows in this row; it checks the limit on the size alone.
        QTest::newRow("a huge window") << QByteArray("Left=0\r\nTop=0\r\nWidth=40000\r\nHeight=40000\r\n");
    }
    void hostileBoundsStillShowTheWindow()
    {
        QFETCH(QByteArray, bounds);
        WindowFixture fixture;
        fixture.writeSettings("[Display]\r\n" + bounds);
        MainWindow &window = fixture.start();
        QVERIFY(window.isVisible());
        // The virtual geometry spans all the screens of the desktop, so a window may be wider than
        // one screen and still pass.
        const QRect desktop = window.screen()->virtualGeometry();
        // The default size is the floor of the limit, because the test desktop may be smaller than
        // the default window: on a desktop 800 wide, a window 867 wide is still accepted.
        QVERIFY2(window.frameGeometry().width() <= std::max(desktop.width(), MainWindow::DefaultBounds.width())
                && window.frameGeometry().height() <= std::max(desktop.height(), MainWindow::DefaultBounds.height()),
            qPrintable(QStringLiteral("%1x%2").arg(window.width()).arg(window.height())));
        // A loose bound is enough here: it shows that the saved extreme did not survive as the
        // position, without tying the test to the exact place chosen.
        QVERIFY(qAbs(window.x()) <= 2 * std::max(desktop.width(), MainWindow::DefaultBounds.width()));
        fixture.closeWindow();
        QVERIFY(fixture.errors.isEmpty());
    }

    // Time Sync keeps to the right edge. On a window narrower than the buttons need, those
    // that do not fit go into the "»" menu: nothing overlaps and every button stays reachable,
    // whatever width the file holds or the user drags it to.
    void narrowWidthKeepsTheButtonsApart_data()
    {
        QTest::addColumn<int>("savedWidth");
        QTest::addColumn<bool>("overflows");
        QTest::newRow("all the buttons fit") << 867 << false;
        QTest::newRow("Time Sync would cover Export") << 683 << true;
        QTest::newRow("half a laptop screen") << 640 << true;
        QTest::newRow("Time Sync would cover Background") << 560 << true;
        // A width of 0 cannot be honoured, so the window must come up at its minimum width.
        QTest::newRow("no width at all") << 0 << true;
    }
    void narrowWidthKeepsTheButtonsApart()
    {
        QFETCH(int, savedWidth);
        QFETCH(bool, overflows);
        WindowFixture fixture;
        fixture.writeSettings(
            "[Display]\r\nLeft=10\r\nTop=20\r\nWidth=" + QByteArray::number(savedWidth) + "\r\nHeight=500\r\n");
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        // The overflow button is not among the fixture's parts, so it is looked up by its object
        // name.
        auto *overflow = parts.buttonPanel->findChild<QToolButton *>(QStringLiteral("overflowButton"));
        QVERIFY(overflow);
        // Returns true when the visible buttons lie inside the panel without touching each other's
        // area, and each of the nine known buttons can be reached in exactly one way. It is a
        // lambda because the same check runs again after the resize.
        const auto buttonsApartAndReachable = [&] {
            QList<QRect> places;
            QStringList reachable;
            for (const QAbstractButton *button : parts.buttonPanel->findChildren<QAbstractButton *>()) {
                // isHidden() is true only for a button hidden explicitly. A button moved to the
                // menu is hidden that way and keeps a stale geometry, which must not count as an
                // overlap.
                if (button->isHidden())
                    continue;
                places.append(button->geometry());
                reachable.append(button->text());
            }
            // Each pair is compared once, as j starts after i; the overflow button takes part too
            // when it is shown.
            for (qsizetype i = 0; i < places.size(); ++i) {
                if (!parts.buttonPanel->rect().contains(places[i]))
                    return false;
                for (qsizetype j = i + 1; j < places.size(); ++j)
                    if (places[i].intersects(places[j]))
                        return false;
            }
            QMenu *menu = overflow->menu();
            // popup() returns at once, unlike exec(), and emits aboutToShow() first, so entries
            // that are filled in at that moment are there to be read.
            menu->popup(overflow->mapToGlobal(QPoint(0, overflow->height())));
            for (const QAction *entry : menu->actions())
                reachable.append(entry->text());
            menu->close();
            const QList<QPushButton *> buttons { parts.portButton, parts.baudButton, parts.modeButton, parts.fontButton,
                parts.textColorButton, parts.backgroundColorButton, parts.clearCloseButton, parts.exportButton,
                parts.syncButton };
            // A count of 0 means that a button was lost, and 2 that it is both on the panel and in
            // the menu. The match is by caption, so the nine captions must differ from one
            // another.
            return std::all_of(buttons.cbegin(), buttons.cend(),
                [&reachable](const QPushButton *button) { return reachable.count(button->text()) == 1; });
        };
        // The file keeps the outer width.
        const int frame = window.frameGeometry().width() - window.width();
        // The saved width is an outer width while minimumWidth() is an inner one, so the frame is
        // added before the two are compared. With 0 saved, the minimum plus the frame wins.
        QTRY_COMPARE(window.frameGeometry().width(), std::max(savedWidth, window.minimumWidth() + frame));
        QVERIFY(window.minimumWidth() <= 640);
        QVERIFY(buttonsApartAndReachable());
        QCOMPARE(overflow->isVisible(), overflows);
        // QRect::right() is the last column inside the rectangle, hence the + 1; the 8 is the
        // margin to the edge. On a panel 640 wide, right() must be 631.
        QCOMPARE(parts.syncButton->geometry().right() + 1 + 8, parts.buttonPanel->width());

        // 300 stands for a user dragging the window as narrow as it goes; Qt stops at the minimum
        // width, so the expected width is the larger of the two.
        window.resize(300, window.height());
        QTRY_COMPARE(window.width(), std::max(300, window.minimumWidth()));
        QVERIFY(buttonsApartAndReachable());
        QVERIFY(overflow->isVisible());
        fixture.closeWindow();
        // The close saves the width the window really has, not the 300 that was asked for nor the
        // one first read.
        QVERIFY2(fixture.settingsBytes().contains("Width=" + QByteArray::number(window.frameGeometry().width())),
            fixture.settingsBytes().constData());
    }

    // A button reached through the "»" menu does what a press on it does.
    void overflowedButtonsWork()
    {
        WindowFixture fixture;
        fixture.writeSettings("[Display]\r\nLeft=10\r\nTop=20\r\nWidth=640\r\nHeight=500\r\n");
        fixture.start();
        const WindowParts &parts = fixture.parts();
        auto *overflow = parts.buttonPanel->findChild<QToolButton *>(QStringLiteral("overflowButton"));
        // The layout may settle only after the window is shown, so the test waits before it relies
        // on Export being in the menu.
        QTRY_VERIFY(overflow->isVisible());
        QVERIFY(parts.exportButton->isHidden());
        // The spy sits on the hidden button itself: the menu entry has to go through that button's
        // clicked signal, not through a separate path.
        QSignalSpy exported(parts.exportButton, &QPushButton::clicked);
        QMenu *menu = overflow->menu();
        menu->popup(overflow->mapToGlobal(QPoint(0, overflow->height())));
        const QList<QAction *> entries = menu->actions();
        const auto exportEntry = std::find_if(entries.cbegin(), entries.cend(),
            [&parts](const QAction *entry) { return entry->text() == parts.exportButton->text(); });
        // The entry is dereferenced further down, so its presence has to be established first.
        QVERIFY(exportEntry != entries.cend());
        bool asked = false;
        // The dialog is refused, so nothing is exported. The handler only notes that it was a file
        // dialog, as a press on Export would open.
        answerNextDialog(false, [&asked](QDialog &dialog) { asked = qobject_cast<QFileDialog *>(&dialog) != nullptr; });
        (*exportEntry)->trigger();
        menu->close();
        QTRY_VERIFY(asked);
        QTRY_COMPARE(exported.size(), 1);
    }

    // A saved position with too little of the window on any screen to grab it comes back
    // onto the primary screen; one that leaves enough stays where it was.
    void unreachablePositionComesBackOntoTheScreen_data()
    {
        QTest::addColumn<QPoint>("fromBottomRight"); // the window's top-left, from the area's
        QTest::addColumn<bool>("kept");
        // The offset counts back from the corner: -200 and -150 leave a piece of 200 by 150 pixels
        // of the window on the screen.
        QTest::newRow("200x150 visible") << QPoint(-200, -150) << true;
        QTest::newRow("85x43 visible") << QPoint(-85, -43) << false;
        // Here the left edge lies 300 pixels beyond the right edge of the area, so nothing is
        // visible.
        QTest::newRow("off the screen") << QPoint(300, 10) << false;
    }
    void unreachablePositionComesBackOntoTheScreen()
    {
        QFETCH(QPoint, fromBottomRight);
        QFETCH(bool, kept);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Width and height are added to the top-left corner because QRect::bottomRight() lies one
        // pixel short of it. For an area of 800 by 600 at 0,0 the first row gives 600,450.
        const QPoint saved = area.topLeft() + QPoint(area.width(), area.height()) + fromBottomRight;
        // The size must fit into the available area, or the containment check for a moved window
        // could not hold.
        const QSize size(790, 300);
        WindowFixture fixture;
        fixture.writeSettings("[Display]\r\nLeft=" + QByteArray::number(saved.x())
            + "\r\nTop=" + QByteArray::number(saved.y()) + "\r\nWidth=" + QByteArray::number(size.width())
            + "\r\nHeight=" + QByteArray::number(size.height()) + "\r\n");
        MainWindow &window = fixture.start();
        if (kept) {
            QCOMPARE(window.frameGeometry(), QRect(saved, size));
        } else {
            // A window that was moved must lie wholly inside the available area, and only its
            // position may change, not its size.
            QVERIFY2(area.contains(window.frameGeometry()),
                qPrintable(QStringLiteral("%1,%2").arg(window.frameGeometry().x()).arg(window.frameGeometry().y())));
            QCOMPARE(window.frameGeometry().size(), size);
        }
    }

    void comportKeepsLowSixteenBits()
    {
        WindowFixture fixture;
        // 65536 + 1 is port 1, which the fixture points at its pseudo-terminal.
        fixture.writeSettings("[Serial]\r\nComport=65537\r\n");
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QCOMPARE(parts.port->portNumber(), quint16(1));
        QVERIFY(parts.port->isOpen());
        fixture.closeWindow();
        // The file gets the reduced number, so 65537 does not return at the next start.
        QVERIFY(fixture.settingsBytes().startsWith("[Serial]\r\nComport=1\r\n"));
    }

    void failedOpeningIsReportedAndStartUpGoesOn()
    {
        WindowFixture fixture;
        fixture.writeSettings("[Serial]\r\nComport=65000\r\n"); // /dev/pts/64000: no such device
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        // Exactly one message: start() must return with the window usable although the port could
        // not be opened.
        QCOMPARE(fixture.errors.size(), 1);
        QVERIFY2(fixture.errors.constFirst().contains(QStringLiteral("does not exist")),
            qPrintable(fixture.errors.constFirst()));
        QVERIFY(!parts.port->isOpen());
        QVERIFY(window.isVisible());
        QCOMPARE(parts.baudMenu->actions().size(), 16); // 13 rates, a separator, Other... and Line settings...
        QVERIFY(parts.portMenu);
        // The button goes on naming the configured port even though it is closed, so the user can
        // see which one failed.
        QCOMPARE(parts.portButton->text(), PortNames::displayName(65000));
    }

    // Port 0: the window asks for a port before it opens one. The dialog lists the system's
    // devices; the test replaces them with its own pseudo-terminal, or with none, so that no
    // real serial device is ever opened.
    void portZeroAsksForAPort_data()
    {
        QTest::addColumn<int>("answer"); // 0 OK on the pseudo-terminal, 1 Cancel, 2 OK on an empty list
        QTest::addColumn<QString>("error");
        QTest::newRow("a port chosen") << 0 << QString();
        QTest::newRow("cancelled") << 1
                                   << QStringLiteral("No serial port chosen: the port number is 0 and the choice "
                                                     "was cancelled.");
        QTest::newRow("nothing to choose from")
            << 2
            << QStringLiteral("No serial port chosen: the port number is 0 and the system lists no serial port to "
                              "choose from.");
    }
    void portZeroAsksForAPort()
    {
        QFETCH(int, answer);
        QFETCH(QString, error);
        WindowFixture fixture;
        PseudoTerminal other;
        const quint16 otherPort = WindowFixture::portOf(other);
        fixture.writeSettings("[Serial]\r\nComport=0\r\n");
        QString title;
        QList<quint16> offered;
        // The handler is armed before start(), as the question comes up during start-up. Only
        // answer 1 refuses the dialog; answer 2 accepts it with an empty list, which must lead to
        // a message of its own.
        answerNextDialog(answer != 1, [&](QDialog &dialog) {
            title = dialog.windowTitle();
            auto *ports = dialog.findChild<QComboBox *>();
            QVERIFY(ports);
            // The offered numbers are recorded before the list is cleared, so that they can be
            // checked after start-up.
            for (int i = 0; i < ports->count(); ++i)
                offered.append(quint16(ports->itemData(i).toUInt()));
            ports->clear();
            if (answer == 0)
                ports->addItem(PortNames::displayName(otherPort), int(otherPort));
        });
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QCOMPARE(title, QStringLiteral("Select Port"));
        // Only devices of the table are offered, in number order.
        for (const quint16 number : std::as_const(offered))
            QVERIFY(PortNames::devicePath(number).has_value());
        QVERIFY(std::is_sorted(offered.cbegin(), offered.cend()));

        // Without a choice the port number stays 0; it must not fall back to the default 1.
        const quint16 number = answer == 0 ? otherPort : 0;
        QCOMPARE(fixture.errors, error.isEmpty() ? QStringList() : QStringList { error });
        QCOMPARE(parts.port->isOpen(), answer == 0);
        QCOMPARE(parts.port->portNumber(), number);
        QCOMPARE(parts.portButton->text(), PortNames::displayName(number));
        // A row from the second pseudo-terminal proves that the chosen device was opened, not
        // merely that its number is displayed.
        if (answer == 0) {
            QVERIFY(other.write("chosen\n"));
            QVERIFY(fixture.waitForRows(1));
        }
        fixture.closeWindow();
        // A chosen port is saved and used at the next start, while a cancelled choice leaves 0 in
        // the file, so the next start asks again.
        QVERIFY(fixture.settingsBytes().startsWith("[Serial]\r\nComport=" + QByteArray::number(number) + "\r\n"));
    }

    // Still port 0 after a cancelled start: a baud change asks again, and the opening it
    // gets is the first that succeeded, so the modem-line watch is armed from then on.
    void baudChangeAsksAgainAfterACancelledChoice()
    {
        WindowFixture fixture;
        fixture.writeSettings("[Serial]\r\nComport=0\r\n");
        answerNextDialog(false);
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QCOMPARE(fixture.errors.size(), 1);
        // The fake lines are shared with the source the factory makes for the port, so the test
        // can change them while the port is open.
        auto lines = std::make_shared<FakeLines>();
        // All four lines start low. The counters are present, if zero, because the change further
        // down dereferences them.
        lines->set(LineSnapshot { false, false, false, false, LineSnapshot::Counters {} });
        // The factory has to be in place before the baud change, since that is what opens the
        // port.
        parts.port->setLineStateSourceFactory(FakeLines::factory(lines));
        answerNextDialog(true, [&](QDialog &dialog) {
            auto *ports = dialog.findChild<QComboBox *>();
            ports->clear();
            ports->addItem(QStringLiteral("ours"), 1); // port 1 is the fixture's pseudo-terminal
        });
        fixture.chooseBaudRate(38400);
        // The count is still 1 from the cancelled start: the second question and the opening added
        // no message.
        QCOMPARE(fixture.errors.size(), 1);
        QVERIFY(parts.port->isOpen());
        QCOMPARE(parts.port->portNumber(), quint16(1));
        QCOMPARE(parts.baudButton->text(), QStringLiteral("38400"));

        // The level and its counter change together, as for one real edge, and exactly one row
        // must come of it.
        lines->change([](LineSnapshot &s) {
            s.cts = true;
            ++s.counters->cts;
        });
        QTRY_COMPARE(fixture.dataTexts(), QStringList { QStringLiteral("<< CTS STATE CHANGE >>") });
        QVERIFY(fixture.pty.write("after the choice\n"));
        // value(1) gives an empty string as long as the second row is missing, so the check can be
        // repeated without an index error.
        QTRY_COMPARE(fixture.dataTexts().value(1), QStringLiteral("after the choice"));
    }

    void readOnlySettingsFileStaysUntouched()
    {
        WindowFixture fixture;
        const QByteArray original = "[Serial]\r\nBaudrate=4800\r\n";
        fixture.writeSettings(original);
        QVERIFY(QFile::setPermissions(fixture.settingsPath(), QFile::ReadOwner | QFile::ReadGroup));
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        QCOMPARE(parts.baudButton->text(), QStringLiteral("4800"));
        // The new colour gives the close something to save, so unchanged bytes show that the file
        // was left alone and not merely rewritten with the same content.
        fixture.chooseBackgroundColor(QColor(0x56, 0x34, 0x12));
        fixture.closeWindow();
        // A file that cannot be written is no reason to trouble the user at the close: no message
        // appears and the window still goes away.
        QVERIFY(fixture.errors.isEmpty());
        QVERIFY(!window.isVisible());
        QCOMPARE(fixture.settingsBytes(), original);
    }

    void readOnlyWorkingFolderClosesQuietly()
    {
        // The disk is declared before the fixture and so outlives it: the working folder is
        // unmounted only after the window is gone.
        SmallDisk disk(256);
        if (!disk.isValid())
            QSKIP("cannot mount a folder read-only here (needs root)");
        const QByteArray original = "[Serial]\r\nBaudrate=2400\r\n";
        {
            // The inner block closes the file before the disk is made read-only; a file still open
            // for writing would keep the system from doing that.
            QFile file(disk.path() + QStringLiteral("/Vantreel.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
        }
        QVERIFY(disk.makeReadOnly());
        WindowFixture fixture(disk.path());
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        QCOMPARE(parts.baudButton->text(), QStringLiteral("2400"));
        window.move(5, 5);
        fixture.closeWindow();
        QVERIFY(fixture.errors.isEmpty());
        QVERIFY(!window.isVisible());
        QCOMPARE(fixture.settingsBytes(), original);
    }

    // A CR inside a line is part of its value, which the file cannot hold as a new value: read
    // and left alone, it keeps its line, and every other setting is written all the same.
    void lineBreakInAValueKeepsTheOtherSettings()
    {
        WindowFixture fixture;
        // The lone CR stands in the middle of a value, while CR LF ends the line. Both values that
        // hold one must be carried over byte for byte.
        fixture.writeSettings("[Serial]\r\nBaudrate=4800\r\n[Internet]\r\nNTP Server=pool.ntp.org\rX\r\n"
                              "[Log]\r\nFile=line\r.log\r\n");
        MainWindow &window = fixture.start();
        QCOMPARE(fixture.parts().timeClient->host(), QStringLiteral("pool.ntp.org\rX"));
        fixture.chooseBaudRate(19200);
        window.move(30, 40);
        fixture.closeWindow();
        QVERIFY2(fixture.errors.isEmpty(), qPrintable(fixture.errors.join(QLatin1Char('\n'))));
        // Present keys keep their place, missing keys are added at the end of their section, and a
        // missing section goes to the end of the file: Comport follows Baudrate, and [Display]
        // follows [Log].
        QCOMPARE(fixture.settingsBytes(),
            QByteArray("[Serial]\r\nBaudrate=19200\r\nComport=1\r\nProtocol=1\r\n"
                       "[Internet]\r\nNTP Server=pool.ntp.org\rX\r\n[Log]\r\nFile=line\r.log\r\n"
                       "[Display]\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n"
                       "Left=30\r\nTop=40\r\nWidth=867\r\nHeight=638\r\n"));
    }

    // A chosen value the file cannot hold: one message, when it is chosen, names the setting and
    // the file; the close does not tell it again.
    void unstorableChoiceIsReportedOnce()
    {
        WindowFixture fixture;
        fixture.writeSettings("[Log]\r\nFile=\r\n");
        MainWindow &window = fixture.start();
        // A CR is allowed in a file name on Unix, so logging to this path can work although the
        // settings file cannot hold the name.
        const QString logPath = QDir(fixture.folder()).filePath(QStringLiteral("new\r.log"));
        answerNextDialog(true, [logPath](QDialog &dialog) { typeFileName(dialog, logPath); });
        window.findChild<QAction *>(QStringLiteral("logToFileAction"))->trigger();
        // The refusal concerns only the storing of the name: the log file itself is created.
        QVERIFY(QFile::exists(logPath));
        const QStringList refusal { FixedText::Settings::cannotStore.toString().arg(
            QStringLiteral("Log"), QStringLiteral("File"), QDir::toNativeSeparators(fixture.settingsPath())) };
        QCOMPARE(fixture.errors, refusal);
        window.move(30, 40);
        fixture.closeWindow();
        // The same list as before the close: no second message was added.
        QCOMPARE(fixture.errors, refusal);
        // File= keeps its old empty value, while the other settings are saved as usual.
        QCOMPARE(fixture.settingsBytes(),
            QByteArray("[Log]\r\nFile=\r\n[Serial]\r\nComport=1\r\nBaudrate=9600\r\nProtocol=1\r\n"
                       "[Display]\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n"
                       "Left=30\r\nTop=40\r\nWidth=867\r\nHeight=638\r\n"
                       "[Internet]\r\nNTP Server=pool.ntp.org\r\n"));
    }

    void maximisedWindowWritesItsMaximisedRectangle()
    {
        WindowFixture fixture;
        MainWindow &window = fixture.start();
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        // Some platforms report the maximised state before the final geometry arrives, so the
        // rectangle is read only after a short wait.
        QTest::qWait(100);
        const QRect maximised = window.frameGeometry();
        // If the bounds are still the default ones, there is no maximised rectangle to compare and
        // the test would prove nothing.
        if (maximised == MainWindow::DefaultBounds)
            QSKIP("this platform does not maximise windows");
        fixture.closeWindow();
        const QByteArray bytes = fixture.settingsBytes();
        // The four keys are searched as one block, so a number that matches elsewhere in the file
        // cannot pass for one of them.
        QVERIFY2(bytes.contains("Left=" + QByteArray::number(maximised.left()) + "\r\nTop="
                     + QByteArray::number(maximised.top()) + "\r\nWidth=" + QByteArray::number(maximised.width())
                     + "\r\nHeight=" + QByteArray::number(maximised.height()) + "\r\n"),
            bytes.constData());
    }

    void dataColumnFollowsTheWindowWidth()
    {
        WindowFixture fixture;
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        QHeaderView *header = parts.currentLog->horizontalHeader();
        // Data gets what Timestamp and a reserve of 20 pixels leave: a log 860 wide with a
        // Timestamp of 200 gives 640.
        QTRY_COMPARE(header->sectionSize(1), parts.currentLog->width() - header->sectionSize(0) - 20);
        const int before = header->sectionSize(1);
        window.resize(window.width() + 100, window.height());
        QTRY_COMPARE(header->sectionSize(1), before + 100);

        // Dragging the Timestamp divider leaves Data alone until the next resize.
        const int stampWidth = header->sectionSize(0);
        header->resizeSection(0, stampWidth + 90);
        QCOMPARE(header->sectionSize(1), before + 100);
        // One pixel is enough to cause a resize, and the width is then worked out afresh from the
        // dragged divider. With the numbers above: 959 - 290 - 20 = 649, which is 640 + 100 - 90 -
        // 1.
        window.resize(window.width() - 1, window.height());
        QTRY_COMPARE(header->sectionSize(1), before + 100 - 90 - 1);
    }

    void cancelInFontAndColourDialogsChangesNothing()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        // The font and palette are copied before any dialog opens, so that later changes to the
        // log would show up in the comparison.
        const QFont font = parts.currentLog->font();
        const QPalette palette = parts.currentLog->palette();

        // The handler changes the selection before the dialog is refused. A window that applied
        // the selection while the dialog was still open would fail here.
        answerNextDialog(false, [](QDialog &dialog) {
            static_cast<QFontDialog &>(dialog).setCurrentFont(QFont(QStringLiteral("Serif"), 30, QFont::Bold));
        });
        QTest::mouseClick(parts.fontButton, Qt::LeftButton);
        answerNextDialog(false, [](QDialog &dialog) { static_cast<QColorDialog &>(dialog).setCurrentColor(Qt::red); });
        QTest::mouseClick(parts.textColorButton, Qt::LeftButton);
        answerNextDialog(false, [](QDialog &dialog) { static_cast<QColorDialog &>(dialog).setCurrentColor(Qt::blue); });
        QTest::mouseClick(parts.backgroundColorButton, Qt::LeftButton);

        QCOMPARE(parts.currentLog->font(), font);
        QCOMPARE(parts.currentLog->palette(), palette);

        // An accepted choice shows that these buttons do have an effect, so the unchanged look
        // above comes from the cancelling.
        answerNextDialog(
            true, [](QDialog &dialog) { static_cast<QColorDialog &>(dialog).setCurrentColor(QColor(1, 2, 3)); });
        QTest::mouseClick(parts.backgroundColorButton, Qt::LeftButton);
        QCOMPARE(parts.currentLog->palette().color(QPalette::Base), QColor(1, 2, 3));
        // The cancelled dialogs kept the text colour's system colour code.
        fixture.closeWindow();
        // 1 + 2 * 256 + 3 * 65536 = 197121 for the new background.
        QVERIFY(fixture.settingsBytes().contains("FgColor=-2147483640\r\nBgColor=197121\r\n"));
    }

    void throwingHandlerIsReportedOnceAndTheProgramGoesOn()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        // A read-only file: the dialog accepts it, the export must refuse it.
        const QString badPath = fixture.folder() + QStringLiteral("/locked.log");
        {
            // The block leaves an empty file behind and closes it before its permissions are taken
            // away.
            QFile locked(badPath);
            QVERIFY(locked.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::setPermissions(badPath, QFile::ReadOwner));
        // One click leads to both questions, the file name and the replacing of the file, so both
        // answers have to be armed before it.
        fixture.answerNextMessageBox(QMessageBox::Yes); // replace it
        answerNextDialog(true, [&](QDialog &dialog) { typeFileName(dialog, badPath); });
        QTest::mouseClick(parts.exportButton, Qt::LeftButton);
        QTRY_COMPARE(fixture.errors.size(), 1);
        QCOMPARE(fixture.errors.constFirst(), QStringLiteral("Cannot create file %1.").arg(badPath));

        // The window still works: bytes still become rows.
        QVERIFY(fixture.pty.write("after\n"));
        QVERIFY(fixture.waitForRows(1));
        QCOMPARE(fixture.errors.size(), 1);
    }

    // The stop is added only when the last character sorts after it. Comma, blank and line feed
    // come before the full stop in the character table and stay as they are, while letters and
    // digits come after it.
    void errorTextGetsAFullStop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Port failed") << QStringLiteral("Port failed.");
        QTest::newRow("full stop") << QStringLiteral("Done.") << QStringLiteral("Done.");
        QTest::newRow("comma") << QStringLiteral("a,") << QStringLiteral("a,");
        QTest::newRow("blank") << QStringLiteral("a ") << QStringLiteral("a ");
        QTest::newRow("line break") << QStringLiteral("Socket Error # 1\r\n") << QStringLiteral("Socket Error # 1\r\n");
        QTest::newRow("digit sorts after the stop") << QStringLiteral("code 7") << QStringLiteral("code 7.");
        // An empty text has no last character to look at and must stay empty, not turn into a lone
        // stop.
        QTest::newRow("empty") << QString() << QString();
    }
    void errorTextGetsAFullStop()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ErrorReport::displayText(text), shown);
    }

    void keyboardDoesNotActivateMousePressButtons()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        // The spy watches the press signal, not clicked(), because the press is what opens the
        // menu.
        QSignalSpy presses(parts.baudButton, &MousePressButton::mousePressed);
        parts.baudButton->setFocus();
        QTest::keyClick(parts.baudButton, Qt::Key_Space);
        QTest::keyClick(parts.baudButton, Qt::Key_Return);
        QCOMPARE(presses.size(), 0);
        QVERIFY(!parts.baudMenu->isVisible());
        // The press is never released: the menu has to open on the press alone, and for the middle
        // button too.
        QTest::mousePress(parts.baudButton, Qt::MiddleButton);
        QCOMPARE(presses.size(), 1);
        QTRY_VERIFY(parts.baudMenu->isVisible());
        // An open popup grabs the input, so it is closed before the fixture is torn down.
        parts.baudMenu->close();
    }
};

// The application object must exist before any widget is made and must outlive the tests. The exit
// code is the number of failed tests, so 0 means success.
int main(int argc, char *argv[])
{
    VantreelApplication app(argc, argv);
    TestWindowLifecycle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowlifecycle.moc"
