// The baud menu's further rates, "Other..." and "Line settings...", and the port button's tooltip.
#include "windowfixture.h"

#include "linesettingsdialog.h"
#include "mousepressbutton.h"
#include "rowmodel.h"
#include "vantreelapplication.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QMenu>
#include <QTabWidget>
#include <QtTest>

#include <termios.h>

namespace {

// What the driver holds for the pty's line: stop bits and flow control (a pseudo-terminal
// keeps no parity and only 8 data bits).
struct Line
{
    bool twoStopBits = false;
    bool rtsCts = false;
    // True only when both directions are on; one of them alone counts as off.
    bool xonXoff = false;
    friend bool operator==(const Line &, const Line &) = default;
};

// Reads the settings through the master end, which on Linux shows those that were set on the slave
// end, the one the port has open. So the check sees what reached the driver, not what the port
// object believes.
Line lineOf(const PseudoTerminal &pty)
{
    termios tio {};
    // The function returns a value, so a QtTest check, which leaves with a plain return, cannot be
    // used in it; a failure ends the program.
    if (::tcgetattr(pty.masterFd(), &tio) != 0)
        qFatal("cannot read the pseudo-terminal's settings");
    // The flow control bits are compared with the full mask: with IXON alone the masked value
    // differs from IXON | IXOFF and the result is false.
    return { (tio.c_cflag & CSTOPB) != 0, (tio.c_cflag & CRTSCTS) != 0,
        (tio.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF) };
}

// Finds a menu entry by object name and insists that the menu really lists it, since a child
// action need not be in the menu. It never returns null, so callers use the result directly.
QAction *baudEntry(const WindowParts &parts, const char *name)
{
    auto *entry = parts.baudMenu->findChild<QAction *>(QLatin1String(name));
    if (!entry || !parts.baudMenu->actions().contains(entry))
        qFatal("the baud menu has no %s", name);
    return entry;
}

// Opens the baud menu as a user does, so that its marks and captions are brought up to date.
void pressBaudButton(const WindowParts &parts)
{
    QTest::mousePress(parts.baudButton, Qt::LeftButton);
    parts.baudMenu->close();
}

// Answers the line settings dialog with these choices (combo indices; -1 leaves one as it is).
void answerLineDialog(bool accept, int stopBits, int flowControl, std::optional<bool> dtr = {})
{
    // The choices are captured by value because the handler runs only when the dialog opens, after
    // this function has returned.
    answerNextDialog(accept, [=](QDialog &dialog) {
        QCOMPARE(dialog.objectName(), QStringLiteral("lineSettingsDialog"));
        if (stopBits >= 0)
            dialog.findChild<QComboBox *>(QStringLiteral("stopBits"))->setCurrentIndex(stopBits);
        if (flowControl >= 0)
            dialog.findChild<QComboBox *>(QStringLiteral("flowControl"))->setCurrentIndex(flowControl);
        // An empty optional leaves the box as it is, which differs from false, which clears it.
        if (dtr)
            dialog.findChild<QCheckBox *>(QStringLiteral("dtr"))->setChecked(*dtr);
    });
}

const QByteArray LineKeys[] = { "DataBits", "Parity", "StopBits", "FlowControl", "DTR", "RTS" };

} // namespace

// Changes the rate and the framing through the baud menu and checks each result where it matters:
// in the driver through lineOf(), in the port button's tooltip and in the settings file. As the
// dialogs are modal, answerLineDialog() or answerNextDialog() has to be called before the action
// is triggered.
class TestWindowLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuOffersTheFasterRates()
    {
        WindowFixture fixture;
        fixture.start();
        QStringList captions;
        for (const QAction *entry : fixture.parts().baudMenu->actions())
            captions.append(entry->isSeparator() ? QStringLiteral("-") : entry->text());
        QCOMPARE(captions,
            QStringList({ u"2400"_qs, u"4800"_qs, u"9600"_qs, u"19200"_qs, u"38400"_qs, u"57600"_qs, u"115200"_qs,
                u"230400"_qs, u"460800"_qs, u"921600"_qs, u"1000000"_qs, u"2000000"_qs, u"3000000"_qs, u"-"_qs,
                u"Other..."_qs, u"Line settings..."_qs }));
    }

    void lineSettingsReopenWithTheNewFraming()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        // A default Line means one stop bit and no flow control, which is how the port must open
        // when no settings are given.
        QCOMPARE(lineOf(fixture.pty), Line {});
        QVERIFY(parts.portButton->toolTip().contains(u"9600 8N1"_qs));
        QVERIFY(fixture.pty.write("before\n"));
        QVERIFY(fixture.waitForRows(1));

        answerLineDialog(true, 2, 2, false); // 2 stop bits, XON/XOFF, DTR lowered
        baudEntry(parts, "lineSettingsAction")->trigger();
        QVERIFY(fixture.errors.isEmpty());
        QVERIFY(parts.port->isOpen());
        // The extra parentheses keep the preprocessor from splitting the braces at their commas
        // into further macro arguments.
        QCOMPARE(lineOf(fixture.pty), (Line { true, false, true }));
        QCOMPARE(parts.port->lineSettings().shortText(), u"8N2 XON/XOFF DTR off"_qs);
        QVERIFY2(parts.portButton->toolTip().contains(u"9600 8N2 XON/XOFF DTR off"_qs),
            qPrintable(parts.portButton->toolTip()));
        // Re-opened as after a baud change: the log was archived and capture goes on.
        QCOMPARE(parts.pages->count(), 2);
        QVERIFY(fixture.pty.write("after\n"));
        // The count starts again at the re-opening: "before" went into the archived page, so
        // "after" is row 0 of the current log.
        QVERIFY(fixture.waitForRows(1));
        QCOMPARE(parts.rows().dataText(0), u"after"_qs);

        // DTR is not mentioned, so it keeps the lowered state of the first change; that is why the
        // file ends up with DTR=0.
        answerLineDialog(true, 0, 1); // 1 stop bit, RTS/CTS
        baudEntry(parts, "lineSettingsAction")->trigger();
        QCOMPARE(lineOf(fixture.pty), (Line { false, true, false }));

        // Only what the user changed is written, at the end of [Serial].
        fixture.closeWindow();
        // StopBits=1 is written although 1 is also the default, because the user changed the
        // setting and then changed it back.
        const QByteArray file = fixture.settingsBytes();
        QVERIFY2(
            file.contains("Protocol=1\r\nStopBits=1\r\nFlowControl=RtsCts\r\nDTR=0\r\n[Display]"), file.constData());
        for (const QByteArray &key : { QByteArray("DataBits"), QByteArray("Parity"), QByteArray("RTS=") })
            QVERIFY2(!file.contains(key), key.constData());
    }

    void cancelledLineSettingsChangeNothing()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(fixture.pty.write("kept\n"));
        QVERIFY(fixture.waitForRows(1));
        // Real changes are entered before the dialog is refused, so the defaults checked below
        // show that they were dropped.
        answerLineDialog(false, 2, 2);
        baudEntry(parts, "lineSettingsAction")->trigger();
        QCOMPARE(parts.port->lineSettings(), LineSettings {});
        // Still one page with its row: cancelling must neither re-open the port nor archive the
        // log.
        QCOMPARE(parts.pages->count(), 1);
        QCOMPARE(parts.rows().storedRowCount(), 1);
        QCOMPARE(lineOf(fixture.pty), Line {});
    }

    void refusedLineSettingLeavesThePortClosed()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        // The earlier tooltip is kept because its second line must come through the failure
        // unchanged.
        const QString toolTip = parts.portButton->toolTip();
        answerLineDialog(true, 1, -1); // 1.5 stop bits
        baudEntry(parts, "lineSettingsAction")->trigger();
        QCOMPARE(fixture.errors,
            QStringList { u"Serial port %1 does not accept 1.5 stop bits: the system has no such setting."_qs.arg(
                PortNames::portAndDevice(1)) });
        QVERIFY(!parts.port->isOpen());
        // The refused value stays in the port's settings, so the dialog and the tooltip show what
        // was tried, not the last settings that worked.
        QCOMPARE(parts.port->lineSettings().stopBits, LineSettings::StopBits::OneAndHalf);
        // The tooltip tells why the port is closed, and the settings that were refused.
        const QStringList lines = parts.portButton->toolTip().split(u'\n');
        QCOMPARE(lines.size(), 3);
        // chopped(1) removes the full stop that ends the message, as the tooltip shows the reason
        // without it.
        QCOMPARE(lines[0], u"Closed: "_qs + fixture.errors.constFirst().chopped(1));
        QCOMPARE(lines[1], toolTip.section(u'\n', 1, 1));
        QCOMPARE(lines[2], u"9600 8N1.5"_qs);

        // Back to 1 stop bit: the port opens again.
        answerLineDialog(true, 0, -1);
        baudEntry(parts, "lineSettingsAction")->trigger();
        QVERIFY(parts.port->isOpen());
        // The count is still the one from the refusal, so the successful opening reported nothing.
        QCOMPARE(fixture.errors.size(), 1);
    }

    // This system's driver has no 1.5 stop bits: the entry is shown, not offered, and says why;
    // a value held already (a file's StopBits=1.5) still shows and is kept.
    void oneAndAHalfStopBitsAreShownButNotOffered_data()
    {
        QTest::addColumn<int>("held"); // a LineSettings::StopBits
        QTest::newRow("1 stop bit held") << int(LineSettings::StopBits::One);
        QTest::newRow("1.5 stop bits held") << int(LineSettings::StopBits::OneAndHalf);
    }
    void oneAndAHalfStopBitsAreShownButNotOffered()
    {
        QFETCH(int, held);
        LineSettings current;
        current.stopBits = LineSettings::StopBits(held);
        LineSettingsDialog dialog(current);
        auto *stopBits = dialog.findChild<QComboBox *>(QStringLiteral("stopBits"));
        QVERIFY(stopBits);
        QCOMPARE(stopBits->count(), 3);
        QCOMPARE(stopBits->itemText(1), u"1.5"_qs);
        const QAbstractItemModel *model = stopBits->model();
        // Only the middle row is disabled; 1 and 2 stop bits stay selectable.
        for (const int row : { 0, 1, 2 })
            QCOMPARE(model->flags(model->index(row, 0)).testFlag(Qt::ItemIsEnabled), row != 1);
        QCOMPARE(
            stopBits->itemData(1, Qt::ToolTipRole).toString(), u"This system's serial driver has no 1.5 stop bits"_qs);
        // The enumerator serves directly as the row number. A disabled row can still be the
        // current one, and chosen() must hand the value back unchanged.
        QCOMPARE(stopBits->currentIndex(), held);
        QCOMPARE(dialog.chosen(), current);

        // The keys step over it.
        stopBits->setCurrentIndex(0);
        // Down from row 0 must land on 2 and Up from there on 0, so the keyboard cannot pick the
        // disabled row.
        QTest::keyClick(stopBits, Qt::Key_Down);
        QCOMPARE(stopBits->currentIndex(), 2);
        QTest::keyClick(stopBits, Qt::Key_Up);
        QCOMPARE(stopBits->currentIndex(), 0);
    }

    void otherRate_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("listed");
        QTest::newRow("a rate the menu lacks") << 250000 << false;
        QTest::newRow("a rate the menu has") << 460800 << true;
    }
    void otherRate()
    {
        QFETCH(int, rate);
        QFETCH(bool, listed);
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        int offered = 0;
        // The handler notes the rate the dialog starts with before it replaces it; that has to be
        // the current rate, 9600 by default.
        answerNextDialog(true, [&](QDialog &dialog) {
            auto &input = static_cast<QInputDialog &>(dialog);
            offered = input.intValue();
            input.setIntValue(rate);
        });
        baudEntry(parts, "otherBaudAction")->trigger();
        QCOMPARE(offered, 9600);
        QVERIFY(fixture.errors.isEmpty());
        QVERIFY(parts.port->isOpen());
        QCOMPARE(parts.port->baudRate(), rate);
        QCOMPARE(parts.baudButton->text(), QString::number(rate));
        QVERIFY(parts.portButton->toolTip().contains(u"%1 8N1"_qs.arg(rate)));

        // The marks and captions are renewed when the menu opens, so it is opened once before they
        // are read.
        pressBaudButton(parts);
        QAction *other = baudEntry(parts, "otherBaudAction");
        // 250000 has no entry of its own, so "Other (250000)..." is checked and shows it. 460800
        // has one, so that entry is checked and "Other..." stays plain.
        QCOMPARE(other->isChecked(), !listed);
        QCOMPARE(other->text(), listed ? u"Other..."_qs : u"Other (%1)..."_qs.arg(rate));
        int checked = 0;
        // "Other..." is left out of the count, so the sum tells how many fixed rates are marked:
        // one for a listed rate, none otherwise.
        for (const QAction *entry : parts.baudMenu->actions())
            checked += entry->isChecked() && entry != other ? 1 : 0;
        QCOMPARE(checked, listed ? 1 : 0);
    }

    void settingsFromTheFile()
    {
        WindowFixture fixture;
        // Key and value are in lower case here, and the driver must still end up with two stop
        // bits and RTS/CTS.
        fixture.writeSettings("[Serial]\r\nBaudrate=1200\r\nstopbits=2\r\nFlowControl=rtscts\r\n");
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(fixture.errors.isEmpty());
        QVERIFY(parts.port->isOpen());
        QCOMPARE(lineOf(fixture.pty), (Line { true, true, false }));
        QVERIFY2(parts.portButton->toolTip().contains(u"1200 8N2 RTS/CTS"_qs), qPrintable(parts.portButton->toolTip()));
        pressBaudButton(parts);
        QCOMPARE(baudEntry(parts, "otherBaudAction")->text(), u"Other (1200)..."_qs);
        QVERIFY(baudEntry(parts, "otherBaudAction")->isChecked());

        // The keys the file had stay as they were, spelling included; no other line key is added.
        fixture.closeWindow();
        // Only the part before [Display] is compared. Comport and Protocol were missing from the
        // file and are added after the lines it already had.
        QCOMPARE(fixture.settingsBytes().left(fixture.settingsBytes().indexOf("[Display]")),
            QByteArray("[Serial]\r\nBaudrate=1200\r\nstopbits=2\r\nFlowControl=rtscts\r\nComport=1\r\nProtocol=1\r\n"));
    }

    void fileWithoutTheKeysGainsNone()
    {
        WindowFixture fixture;
        const QByteArray old = "[Serial]\r\nComport=1\r\nBaudrate=9600\r\nProtocol=1\r\n";
        fixture.writeSettings(old);
        fixture.start();
        const WindowParts &parts = fixture.parts();
        answerNextDialog(true, [](QDialog &dialog) { static_cast<QInputDialog &>(dialog).setIntValue(250000); });
        baudEntry(parts, "otherBaudAction")->trigger();
        // Neither a cancelled dialog nor one accepted without a change counts as a choice, so
        // neither may add a line key.
        answerLineDialog(false, 2, 2);
        baudEntry(parts, "lineSettingsAction")->trigger();
        answerLineDialog(true, -1, -1); // OK without a change
        baudEntry(parts, "lineSettingsAction")->trigger();
        fixture.closeWindow();
        const QByteArray file = fixture.settingsBytes();
        // The new rate replaces the old one in its place, and [Display] follows directly after
        // Protocol, which leaves no room for an added key.
        QVERIFY(file.startsWith("[Serial]\r\nComport=1\r\nBaudrate=250000\r\nProtocol=1\r\n[Display]"));
        // The equals sign is appended so that only a real key matches, not the same letters
        // elsewhere in the file.
        for (const QByteArray &key : LineKeys)
            QVERIFY2(!file.contains(key + '='), key.constData());
    }
};

int main(int argc, char *argv[])
{
    VantreelApplication app(argc, argv);
    TestWindowLine test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowline.moc"
