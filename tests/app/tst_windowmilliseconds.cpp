// Timestamps with milliseconds under the real window: from the settings file, through the
// list's menu, on every page and back into the file.
#include "windowfixture.h"

#include "archivedpage.h"
#include "datetimetext.h"
#include "frozenlogmodel.h"
#include "loglistview.h"
#include "rowmodel.h"
#include "vantreelapplication.h"

#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QTabWidget>
#include <QtTest>

namespace {

// What a row's Timestamp shows with milliseconds: the short date, a blank, hh:mm:ss.zzz.
QString millisecondText(const QDateTime &stamp)
{
    // The date follows the system locale but the time pattern is fixed, so the milliseconds always
    // take three digits: 5 ms after 09:07:03 reads 09:07:03.005.
    return QLocale::system().toString(stamp.date(), QLocale::ShortFormat) + u' '
        + stamp.time().toString(QStringLiteral("hh:mm:ss.zzz"));
}

// Reads column 0, the Timestamp, through the list's own model, so this is the text the list shows
// and not the stored time.
QString shownStamp(const WindowParts &parts, int row)
{
    return parts.currentLog->model()->index(row, 0).data().toString();
}

// Found by object name; null when there is no such action, which the tests that toggle or inspect
// it at length check first.
QAction *millisecondsAction(const WindowParts &parts)
{
    return parts.window.findChild<QAction *>(QStringLiteral("millisecondsAction"));
}

// The Display section's Milliseconds line of the file, empty when there is none.
QByteArray millisecondsLine(const QByteArray &file)
{
    // The line is cut at its carriage return, so "Milliseconds=1\r\n" gives "Milliseconds=1".
    // Without the key the result is null, which compares equal to an empty array.
    const qsizetype at = file.indexOf("Milliseconds=");
    return at < 0 ? QByteArray() : file.mid(at, file.indexOf('\r', at) - at);
}

} // namespace

// Follows the milliseconds setting from the settings file to the menu action, from there to the
// current list, the archived pages and copied text, and at close back into the file. The expected
// texts are built from the time stamps in the row model, in the long form by millisecondText() or
// the short one by dateTimeText(). The settings file is read only after closeWindow().
class TestWindowMilliseconds : public QObject
{
    Q_OBJECT

private:
    // rowsExpected is the total in the current log, not the number of rows added. It starts again
    // at 1 once the log has been archived.
    static void feed(WindowFixture &fixture, const QByteArray &bytes, int rowsExpected)
    {
        QVERIFY(fixture.pty.write(bytes));
        QVERIFY(fixture.waitForRows(rowsExpected));
    }

private Q_SLOTS:
    void fileWithMillisecondsShowsThem()
    {
        WindowFixture fixture;
        fixture.writeSettings("[Display]\r\nMilliseconds=1\r\n");
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        QAction *action = millisecondsAction(parts);
        QVERIFY(action);
        QVERIFY(action->isCheckable());
        QVERIFY(action->isChecked());
        QCOMPARE(action->text(), QStringLiteral("Show Milliseconds"));
        // An action missing from the menu has index -1, so this checks that the action is there at
        // all as well as that it comes after Select All.
        QVERIFY(parts.logMenu->actions().indexOf(action) > parts.logMenu->actions().indexOf(parts.selectAllAction));

        feed(fixture, "one\ntwo\n", 2);
        QCOMPARE(shownStamp(parts, 0), millisecondText(parts.rows().timestamp(0)));
        QCOMPARE(shownStamp(parts, 1), millisecondText(parts.rows().timestamp(1)));

        window.activateWindow();
        parts.currentLog->setFocus();
        // Emptied first, so that text left from before cannot satisfy the comparison if copying
        // does nothing.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(parts.currentLog, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(parts.currentLog, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
            millisecondText(parts.rows().timestamp(0)) + QStringLiteral("\tone\n")
                + millisecondText(parts.rows().timestamp(1)) + QStringLiteral("\ttwo\n"));

        fixture.closeWindow();
        QCOMPARE(millisecondsLine(fixture.settingsBytes()), QByteArray("Milliseconds=1"));
    }

    // The rows pair a starting file with a number of toggles; an odd number reverses the starting
    // state, an even one restores it.
    void toggleChangesEveryPageAndIsWrittenBack_data()
    {
        QTest::addColumn<QByteArray>("file"); // the settings file at start, none when null
        QTest::addColumn<int>("toggles");
        QTest::addColumn<QByteArray>("written"); // the Milliseconds line at close

        QTest::newRow("no file, switched on") << QByteArray() << 1 << QByteArray("Milliseconds=1");
        QTest::newRow("key 1, switched off")
            << QByteArray("[Display]\r\nMilliseconds=1\r\n") << 1 << QByteArray("Milliseconds=0");
        QTest::newRow("key 0, switched on")
            << QByteArray("[Display]\r\nMilliseconds=0\r\n") << 1 << QByteArray("Milliseconds=1");
        // Ends where it began, but the user did make a choice, so the key is written as 0. Without
        // any toggle the file gains no key, as untouchedFileGainsNoKey() checks.
        QTest::newRow("no file, switched on and off") << QByteArray() << 2 << QByteArray("Milliseconds=0");
    }

    // Puts one row on an archived page and one in the current log, then checks both after each
    // toggle, so a page that keeps its old format shows up at once.
    void toggleChangesEveryPageAndIsWrittenBack()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, toggles);
        QFETCH(QByteArray, written);

        WindowFixture fixture;
        if (!file.isNull())
            fixture.writeSettings(file);
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QAction *action = millisecondsAction(parts);
        QVERIFY(action);
        // A wide font, so that the column's width follows the text rather than its minimum.
        QFont font = parts.currentLog->font();
        font.setPixelSize(40);
        parts.currentLog->setFont(font);

        feed(fixture, "archived\n", 1);
        // Kept now, because after archiving, row 0 of the row model is a different row.
        const QDateTime archivedStamp = parts.rows().timestamp(0);
        parts.archiveAction->trigger();
        QCOMPARE(parts.pages->count(), 2);
        feed(fixture, "current\n", 1);
        const QDateTime currentStamp = parts.rows().timestamp(0);

        // Meant for pages from 1 up, the archived ones; the cast gives null for a page of another
        // type.
        const auto archivedLine
            = [&](int page) { return qobject_cast<ArchivedPage *>(parts.pages->widget(page))->log().line(0); };
        // Compares the current row as the list shows it and the archived row as a whole line of
        // bytes: time stamp, tab, data. A failed comparison leaves only this lambda, not the test.
        const auto check = [&](bool on) {
            QCOMPARE(action->isChecked(), on);
            const QString current = on ? millisecondText(currentStamp) : dateTimeText(currentStamp);
            QCOMPARE(shownStamp(parts, 0), current);
            const QString archived = on ? millisecondText(archivedStamp) : dateTimeText(archivedStamp);
            QCOMPARE(archivedLine(1), (archived + QStringLiteral("\tarchived")).toLocal8Bit());
        };
        // The Timestamp column fits the widest text of the kind shown, in the list's font.
        const auto fittingWidth = [&](bool on) {
            // Month, day and hour have two digits each, and the eights make for wide text.
            const QDateTime widest(QDate(2000, 12, 28), QTime(23, 58, 58, 888));
            const QString text = on ? millisecondText(widest) : dateTimeText(widest);
            return std::max(110, parts.currentLog->fontMetrics().horizontalAdvance(text) + 12);
        };
        // Guards the width checks below: if both texts fell under the floor of 110, the two widths
        // would be equal and a column that ignored the toggle would pass.
        QVERIFY(fittingWidth(true) > fittingWidth(false));
        bool on = action->isChecked();
        check(on);
        // With two toggles from off, the state goes on and then off again, and texts and column
        // width are checked at both stops.
        for (int i = 0; i < toggles; ++i) {
            action->trigger();
            on = !on;
            check(on);
            QCOMPARE(parts.currentLog->horizontalHeader()->sectionSize(0), fittingWidth(on));
        }

        // A page archived now takes the setting.
        parts.archiveAction->trigger();
        QCOMPARE(parts.pages->count(), 3);
        const QString newest = on ? millisecondText(currentStamp) : dateTimeText(currentStamp);
        // Page 2 was made after the last toggle, so it shows the setting taken at archiving and
        // not a later change passed on to it.
        QCOMPARE(archivedLine(2), (newest + QStringLiteral("\tcurrent")).toLocal8Bit());

        fixture.closeWindow();
        QCOMPARE(millisecondsLine(fixture.settingsBytes()), written);
    }

    // Without the key and without a choice the file gains nothing: the old texts, the old file.
    void untouchedFileGainsNoKey()
    {
        WindowFixture fixture;
        // A file with a [Display] section but no Milliseconds key, the case where writing the key
        // back would be easiest to do by mistake.
        const QByteArray before = "[Serial]\r\nComport=1\r\nBaudrate=9600\r\nProtocol=1\r\n"
                                  "[Display]\r\nFgColor=-2147483640\r\nBgColor=15335165\r\n";
        fixture.writeSettings(before);
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(!millisecondsAction(parts)->isChecked());
        feed(fixture, "row\n", 1);
        QCOMPARE(shownStamp(parts, 0), dateTimeText(parts.rows().timestamp(0)));
        fixture.closeWindow();
        const QByteArray after = fixture.settingsBytes();
        // The given bytes must survive unchanged at the head of the file. Other text may follow
        // them, but neither the Milliseconds key nor a second [Display] section.
        QVERIFY(after.startsWith(before));
        QVERIFY(!after.contains("Milliseconds"));
        QCOMPARE(after.count("[Display]"), 1);
    }
};

// The application object is created before the test object and so outlives it; windows need it for
// as long as they exist.
int main(int argc, char *argv[])
{
    VantreelApplication app(argc, argv);
    TestWindowMilliseconds test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowmilliseconds.moc"
