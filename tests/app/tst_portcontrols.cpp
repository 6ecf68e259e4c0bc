// One port's buttons on a bare panel, over a PortConnection on pseudo-terminals: no window.
#include "comport.h"
#include "mousepressbutton.h"
#include "portbutton.h"
#include "portconnection.h"
#include "portcontrols.h"
#include "portnames.h"
#include "pseudoterminal.h"

#include <QAction>
#include <QMenu>
#include <QStyleOptionButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The pseudo-terminal /dev/pts/N has the port number 1000 + N, so index 3 gives port 1003.
quint16 portOf(const PseudoTerminal &pty)
{
    return quint16(1000 + pty.slaveIndex());
}

// The button pressed, its menu closed again and the entry with this data picked.
bool pick(MousePressButton *button, const QString &menuName, const QVariant &data)
{
    // Press first, then look: the port menu takes its entries from the device list at a press, so
    // entries read earlier could be out of date.
    QTest::mousePress(button, Qt::LeftButton);
    auto *menu = button->findChild<QMenu *>(menuName);
    if (!menu)
        return false;
    // An open popup would take the next mouse events. Closing it leaves its actions in place, so
    // they can still be triggered below.
    menu->close();
    for (QAction *entry : menu->actions()) {
        // The caller passes the kind of value the entry holds: an integer for a rate or a numbered
        // port, a string for a path or a network address.
        if (entry->data() == data) {
            entry->trigger();
            return true;
        }
    }
    return false;
}

// The first line of the tooltip tells the state: "Open", or a text that starts with "Closed: ".
QString stateLine(const MousePressButton *button)
{
    return button->toolTip().section(u'\n', 0, 0);
}

} // namespace

// Each test builds its own panel, connection and controls on the stack, in that order, so the
// controls are destroyed before the connection and the panel they were given. The controls get the
// device list through a lambda that refers to a local list: a test changes that list, and the next
// press of the port button shows the change.
class TestPortControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A caption changes with an opening that worked only; the state shows either way.
    void captionsFollowOpeningsThatWorked_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<bool>("works");
        QTest::newRow("a listed rate") << u"baudMenu"_s << true;
        QTest::newRow("another port") << u"portMenu"_s << true;
        QTest::newRow("a device that is gone") << u"portMenu"_s << false;
    }
    void captionsFollowOpeningsThatWorked()
    {
        QFETCH(QString, menu);
        QFETCH(bool, works);
        QTemporaryDir dir;
        // Nothing is created at this path, so opening it has to fail.
        const QString gone = dir.filePath(u"gone"_s);
        QWidget panel;
        PortConnection connection;
        Settings settings;
        settings.comport = portOf(m_pty);
        connection.applySettings(settings);
        // The entry with number 0 can be told only by its path, which is why the failing pick
        // below passes a path and the working one a number.
        QList<PortNames::SystemPort> ports { { portOf(m_pty), m_pty.slavePath(), u"first"_s },
            { portOf(m_other), m_other.slavePath(), u"second"_s }, { 0, gone, u"gone"_s } };
        PortControls controls(
            connection, [&ports] { return ports; }, &panel);
        MousePressButton *portButton = controls.portButton();
        MousePressButton *baudButton = controls.baudButton();
        panel.show();
        QVERIFY(connection.open());
        controls.showSettings();
        QCOMPARE(portButton->text(), PortNames::displayName(portOf(m_pty)));
        QCOMPARE(baudButton->text(), u"9600"_s);
        QCOMPARE(portButton->toolTip(), u"Open\nSerial port: press to choose another (Alt+P)\n9600 8N1"_s);
        // Taken as pixels while the port is open, because QIcon has no comparison of its own.
        // After the pick the picture must be the same if the port opened and another one if it did
        // not.
        const QImage openIcon = portButton->icon().pixmap(12).toImage();

        if (menu == u"baudMenu"_s)
            QVERIFY(pick(baudButton, menu, 115200));
        else if (works)
            QVERIFY(pick(portButton, menu, uint(portOf(m_other))));
        else
            QVERIFY(pick(portButton, menu, gone));

        QCOMPARE(connection.port().isOpen(), works);
        QCOMPARE(stateLine(portButton).startsWith(works ? u"Open"_s : u"Closed: "_s), true);
        QCOMPARE(portButton->icon().pixmap(12).toImage() == openIcon, works);
        QCOMPARE(baudButton->text(), menu == u"baudMenu"_s ? u"115200"_s : u"9600"_s);
        // In the failing row the button still names the first port, although the menu check below
        // finds the missing device marked.
        QCOMPARE(portButton->text(),
            menu == u"portMenu"_s && works ? PortNames::displayName(portOf(m_other))
                                           : PortNames::displayName(portOf(m_pty)));
        // The menus mark what the port has now, opened or not.
        QTest::mousePress(portButton, Qt::LeftButton);
        auto *portMenu = portButton->findChild<QMenu *>(u"portMenu"_s);
        portMenu->close();
        const QList<QAction *> entries = portMenu->actions();
        const auto checked
            = std::find_if(entries.cbegin(), entries.cend(), [](const QAction *entry) { return entry->isChecked(); });
        QVERIFY(checked != entries.cend());
        QCOMPARE((*checked)->data(),
            menu == u"baudMenu"_s ? QVariant(uint(portOf(m_pty)))
                : works           ? QVariant(uint(portOf(m_other)))
                                  : QVariant(gone));
    }

    // A device opened by a long link path: the button keeps the device's own name beside the
    // state icon, and the menu checks whichever entry is that device as the list changes.
    void deviceOpenedByPath_data()
    {
        // Both columns describe the list after the opening; while the link is being picked, link
        // and device are both listed.
        QTest::addColumn<bool>("linkListed");
        QTest::addColumn<bool>("deviceListed");
        QTest::newRow("the link itself") << true << true;
        QTest::newRow("the device the link names") << false << true;
        QTest::newRow("neither: Other...") << false << false;
    }
    void deviceOpenedByPath()
    {
        QFETCH(bool, linkListed);
        QFETCH(bool, deviceListed);
        QTemporaryDir dir;
        const QString name = u"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"_s;
        QVERIFY(QDir(dir.path()).mkpath(u"serial/by-id"_s));
        const QString link = dir.filePath(u"serial/by-id/"_s + name);
        QVERIFY(QFile::link(m_pty.slavePath(), link));
        QWidget panel;
        PortConnection connection;
        Settings settings;
        settings.comport = portOf(m_other);
        connection.applySettings(settings);
        QList<PortNames::SystemPort> ports { { portOf(m_pty), m_pty.slavePath(), QString() }, { 0, link, QString() },
            { portOf(m_other), m_other.slavePath(), QString() } };
        PortControls controls(
            connection, [&ports] { return ports; }, &panel);
        PortButton *button = controls.portButton();
        button->setGeometry(8, 8, 75, 25);
        panel.show();
        QVERIFY(connection.open());
        QVERIFY(pick(button, u"portMenu"_s, link));
        QVERIFY(connection.port().isOpen());
        QCOMPARE(button->text(), PortNames::displayNameOfPath(link));

        const QString shown = button->shownText();
        // U+2026 is the ellipsis. The name is cut in the middle to fit a button 75 pixels wide, so
        // its first letter u and its last digit 0 must both remain, while text() still gives the
        // full name.
        QVERIFY2(shown.startsWith(u'u') && shown.endsWith(u'0') && shown.contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY(!button->icon().isNull());
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        QVERIFY(button->fontMetrics().horizontalAdvance(shown) + button->iconSize().width() < contents.width());

        // Index 1 is the link. It is taken out in every row and, if it is to be listed, comes back
        // at the end, so its place changes too. The device stays at index 0, where removeFirst()
        // finds it.
        ports.removeAt(1);
        if (linkListed)
            ports.append({ 0, link, QString() });
        if (!deviceListed)
            ports.removeFirst();
        QTest::mousePress(button, Qt::LeftButton);
        auto *menu = button->findChild<QMenu *>(u"portMenu"_s);
        menu->close();
        // "Other..." carries no data, so its text stands for it here; number and path entries are
        // told by their data.
        QStringList checked;
        for (const QAction *entry : menu->actions())
            if (entry->isChecked())
                checked.append(entry->data().isValid() ? entry->data().toString() : entry->text());
        const QString expected = linkListed ? link
            : deviceListed                  ? QString::number(portOf(m_pty))
                                            : u"Other (%1)..."_s.arg(PortNames::displayNameOfPath(link));
        // Comparing the whole list also proves that no second entry is checked, such as the device
        // beside its link in the first row.
        QCOMPARE(checked, QStringList { expected });
    }

    // The network ports chosen last are entries of their own: picked again with one press,
    // checked while in use, and "Other..." stays unchecked for them.
    void recentNetworkPortsInTheMenu()
    {
        // Listening is enough for the openings to succeed: the system completes a TCP connection
        // before the server accepts it. Both servers have to live until the end of the test.
        QTcpServer first;
        QTcpServer second;
        QVERIFY(first.listen(QHostAddress::LocalHost) && second.listen(QHostAddress::LocalHost));
        const QString firstAddress = u"socket://127.0.0.1:%1"_s.arg(first.serverPort());
        const QString secondAddress = u"socket://127.0.0.1:%1"_s.arg(second.serverPort());
        QWidget panel;
        PortConnection connection;
        Settings settings;
        settings.comport = portOf(m_pty);
        // The addresses are separated by a space, the latest first. The second starts in last
        // place, so that its move to the front after the pick can be seen.
        settings.networkPorts = firstAddress + u' ' + secondAddress;
        connection.applySettings(settings);
        QList<PortNames::SystemPort> ports { { portOf(m_pty), m_pty.slavePath(), QString() } };
        PortControls controls(
            connection, [&ports] { return ports; }, &panel);
        panel.show();
        QVERIFY(connection.open());
        QVERIFY(pick(controls.portButton(), u"portMenu"_s, secondAddress));
        QCOMPARE(connection.port().devicePath(), secondAddress);
        QCOMPARE(connection.recentNetworkPorts(), (QStringList { secondAddress, firstAddress }));

        QTest::mousePress(controls.portButton(), Qt::LeftButton);
        auto *menu = controls.portButton()->findChild<QMenu *>(u"portMenu"_s);
        menu->close();
        QStringList entries;
        QStringList checked;
        // Both lists are gathered in menu order, so the comparison below also checks that the menu
        // follows recentNetworkPorts().
        for (const QAction *entry : menu->actions()) {
            if (entry->objectName() == u"networkPortEntry"_s)
                entries.append(entry->text());
            if (entry->isChecked())
                checked.append(entry->text());
        }
        QCOMPARE(entries, (QStringList { secondAddress, firstAddress }));
        QCOMPARE(checked, QStringList { secondAddress });
    }

private:
    // These live as long as the test object and serve every data row; the connections that open
    // them are local to each test.
    PseudoTerminal m_pty;
    PseudoTerminal m_other;
};

QTEST_MAIN(TestPortControls)
#include "tst_portcontrols.moc"
