// The window from the keyboard: the menu keys, the tab order, and the buttons that keys
// must never set off.
#include "windowfixture.h"

#include "capturesession.h"
#include "loglistview.h"
#include "mousepressbutton.h"
#include "sntpclient.h"
#include "vantreelapplication.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>

namespace {

// A button and the menu it opens, so one test body can serve all three pairs. The pointers are
// borrowed from the window's parts and are valid only while the fixture lives.
struct MenuButton
{
    MousePressButton *button;
    QMenu *menu;
};

MenuButton menuButton(const WindowParts &parts, const QString &name)
{
    if (name == u"port")
        return { parts.portButton, parts.portMenu };
    if (name == u"baud")
        return { parts.baudButton, parts.baudMenu };
    // Any name other than "port" and "baud" ends here, "sync" included, so a caller with a button
    // that has no menu must deal with it first.
    return { parts.modeButton, parts.modeMenu };
}

// Keys go where a user's would: to the widget that has the focus in the active window.
void activate(MainWindow &window)
{
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

// The window is driven by key events alone, apart from one mouse press that serves as a
// cross-check. Each test activates the window before sending keys, since focus and shortcuts
// depend on it.
class TestWindowKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuKeysOpenTheMenuBelowItsButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("toolTip");
        // The expected text spans two lines: the port's state comes first, then the hint with the
        // key.
        QTest::newRow("port") << u"port"_qs << int(Qt::Key_P)
                              << u"Open\nSerial port: press to choose another (Alt+P)"_qs;
        QTest::newRow("baud rate") << u"baud"_qs << int(Qt::Key_B) << u"Baud rate: press to choose another (Alt+B)"_qs;
        QTest::newRow("mode") << u"mode"_qs << int(Qt::Key_M)
                              << u"Capture mode: press to choose Text or Binary (Alt+M)"_qs;
    }
    void menuKeysOpenTheMenuBelowItsButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, toolTip);
        WindowFixture fixture;
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        activate(window);
        const auto [pressed, menu] = menuButton(parts, button);
        const QString caption = pressed->text();
        // The port button's tooltip goes on with the line settings in use.
        QCOMPARE(pressed->toolTip().section(u'\n', 0, int(toolTip.count(u'\n'))), toolTip);

        // From wherever the focus is in the window, not only from the button.
        parts.currentLog->setFocus();
        QTest::keyClick(parts.currentLog, Qt::Key(key), Qt::AltModifier);
        QTRY_VERIFY(menu->isVisible());
        // The menu's top left corner must meet the button's bottom left corner, compared in screen
        // coordinates because a menu is a window of its own.
        QCOMPARE(menu->pos(), pressed->mapToGlobal(QPoint(0, pressed->height())));
        // The entry in effect is the one the arrow keys start from.
        QVERIFY(menu->activeAction());
        QVERIFY(menu->activeAction()->isChecked());
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        // Opening and dismissing the menu must not change the choice shown. A caption without '&'
        // also shows that the Alt key doesn't come from a mnemonic in the button's text.
        QCOMPARE(pressed->text(), caption);
        QVERIFY(!caption.contains(QLatin1Char('&')));
    }

    void arrowKeysAndEnterChooseAnEntry()
    {
        WindowFixture fixture;
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        activate(window);

        QTest::keyClick(parts.currentLog, Qt::Key_B, Qt::AltModifier);
        QTRY_VERIFY(parts.baudMenu->isVisible());
        // The menu opens on the rate in effect, 9600, so a single Down reaches 19200. If no entry
        // were active at first, Down would start at the top of the list.
        QTest::keyClick(parts.baudMenu, Qt::Key_Down);
        QTest::keyClick(parts.baudMenu, Qt::Key_Return);
        QTRY_COMPARE(parts.port->baudRate(), 19200); // the rate after 9600
        QCOMPARE(parts.baudButton->text(), QStringLiteral("19200"));
        // Changing the rate must leave the port open.
        QVERIFY(parts.port->isOpen());

        QTest::keyClick(parts.currentLog, Qt::Key_M, Qt::AltModifier);
        QTRY_VERIFY(parts.modeMenu->isVisible());
        // The same course from Text, the mode at the start: one Down reaches Binary.
        QTest::keyClick(parts.modeMenu, Qt::Key_Down);
        QTest::keyClick(parts.modeMenu, Qt::Key_Return);
        QTRY_COMPARE(parts.session->mode(), CaptureMode::Binary);
        QCOMPARE(parts.modeButton->text(), QStringLiteral("Binary"));
        QVERIFY(fixture.errors.isEmpty());
    }

    // A stray key must never set the clock or open a menu. A sync would send its request to
    // a silent server on this machine, which no answer comes from.
    void keysNeverSetOffMouseButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("port") << u"port"_qs;
        QTest::newRow("baud rate") << u"baud"_qs;
        QTest::newRow("mode") << u"mode"_qs;
        QTest::newRow("time sync") << u"sync"_qs;
    }
    void keysNeverSetOffMouseButtons()
    {
        QFETCH(QString, button);
        QUdpSocket silentServer;
        // Port 0 lets the system pick a free port, which is then handed to the time client.
        // Nothing in the test reads from this socket, so a request sent at any moment would still
        // be pending when it is checked.
        QVERIFY(silentServer.bind(QHostAddress::LocalHost, 0));
        WindowFixture fixture;
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        parts.timeClient->setHost(QStringLiteral("127.0.0.1"));
        parts.timeClient->setPort(silentServer.localPort());
        // No answer will come, so a short timeout keeps the request made at the end from lasting
        // long.
        parts.timeClient->setTimeout(std::chrono::milliseconds(100));
        activate(window);
        // Sync is picked out before the lookup because menuButton would return the mode button for
        // it.
        MousePressButton *focused = button == u"sync" ? parts.syncButton : menuButton(parts, button).button;
        QSignalSpy presses(focused, &MousePressButton::mousePressed);

        focused->setFocus();
        QCOMPARE(window.focusWidget(), focused);
        // These are the usual keys for pressing a focused button, so they are the ones that would
        // set it off if it acted like an ordinary one.
        for (const Qt::Key key : { Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Select })
            QTest::keyClick(focused, key);
        // No window-wide key sets off Time Sync either.
        for (int letter = Qt::Key_A; letter <= Qt::Key_Z; ++letter) {
            // These three open menus by design, which the test above covers; here an open menu
            // would count as a failure.
            if (letter == Qt::Key_P || letter == Qt::Key_B || letter == Qt::Key_M)
                continue;
            QTest::keyClick(focused, Qt::Key(letter), Qt::AltModifier);
        }
        // The spy covers the focused button only. The checks below look for effects elsewhere: an
        // open menu, a dialog, a reported error, a request sent or the clock set.
        QCOMPARE(presses.size(), 0);
        for (const QMenu *menu : { parts.portMenu, parts.baudMenu, parts.modeMenu })
            QVERIFY(!menu->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(fixture.errors.isEmpty());
        QVERIFY(!silentServer.hasPendingDatagrams());
        QCOMPARE(fixture.clockSetter.calls, 0);

        // The press itself does reach the server: the checks above can see a sync.
        QTest::mousePress(parts.syncButton, Qt::LeftButton);
        QVERIFY(silentServer.hasPendingDatagrams());
    }

    void tabGoesThroughTheButtonsFromLeftToRightThenThePages()
    {
        WindowFixture fixture;
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        activate(window);
        QList<QWidget *> leftToRight { parts.portButton, parts.baudButton, parts.modeButton, parts.fontButton,
            parts.textColorButton, parts.backgroundColorButton, parts.clearCloseButton, parts.exportButton,
            parts.syncButton };
        // Ties the list to the layout: if a button is moved in the window, this fails first and
        // shows that the order written here is out of date.
        QVERIFY(std::is_sorted(leftToRight.cbegin(), leftToRight.cend(),
            [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); }));

        parts.portButton->setFocus();
        QList<QWidget *> visited { window.focusWidget() };
        // The first button is already in the list, so nine buttons take eight Tabs. A button that
        // can't take the focus would be skipped and make the lists differ.
        for (int step = 1; step < leftToRight.size(); ++step) {
            QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
            visited.append(window.focusWidget());
        }
        QCOMPARE(visited, leftToRight);
        QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
        // The next Tab has to land on something inside the tab widget; isAncestorOf is false for
        // the tab widget itself.
        QVERIFY(parts.pages->isAncestorOf(window.focusWidget()));
        // One step back must return to the last button, so the order holds in reverse across the
        // border between buttons and pages.
        QTest::keyClick(window.focusWidget(), Qt::Key_Backtab);
        QCOMPARE(window.focusWidget(), parts.syncButton);
    }
};

int main(int argc, char *argv[])
{
    // Key handling is tested under VantreelApplication, not the plain QApplication that QTEST_MAIN
    // would set up.
    VantreelApplication app(argc, argv);
    TestWindowKeyboard test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowkeyboard.moc"
