// Display options under the real window: picked from the list's menu, shown on "Current", in
// the detail line and on archived pages, copied and exported as shown, and kept in the file.
#include "windowfixture.h"

#include "archivedpage.h"
#include "datetimetext.h"
#include "frozenlogmodel.h"
#include "loglistview.h"
#include "rowmodel.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The line of a key in the file, empty when there is none.
QByteArray keyLine(const QByteArray &file, const QByteArray &key)
{
    // The leading newline makes the key match only at the start of a line, so a longer key ending
    // in the same letters is not taken for it. In "[Display]\r\nUtf8=1\r\n" the newline is at 10
    // and the next '\r' at 17, so mid(11, 6) gives "Utf8=1".
    const qsizetype at = file.indexOf("\n" + key + "=");
    return at < 0 ? QByteArray() : file.mid(at + 1, file.indexOf('\r', at) - at - 1);
}

// Reads the model's display text, which is what the list paints: column 0 is the Timestamp, column
// 1 the Data.
QString shownCell(const WindowParts &parts, int row, int column)
{
    return parts.currentLog->model()->index(row, column).data().toString();
}

} // namespace

// Each test runs the same course: write a settings file, start the window, send bytes through the
// pseudo-terminal, wait for the rows, then compare what the views show. The file is read back only
// after closeWindow, because the expected key lines are those present at close.
class TestWindowDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pickedOptionIsShownEverywhereAndKept_data()
    {
        QTest::addColumn<QByteArray>("settings"); // the file at start
        QTest::addColumn<QString>("action"); // the menu entry picked
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("before"); // the first row's Data before the pick
        QTest::addColumn<QString>("after");
        QTest::addColumn<QByteArray>("written"); // the key's line at close

        // Under this setting the bytes are shown as hex, which the ASCII column needs beside it.
        // Unlike the other rows, the data sent has no newline at its end.
        const QByteArray binary = "[Serial]\r\nProtocol=2\r\n";
        // The ASCII text follows the hex after two spaces, with a dot for the unprintable byte 04.
        QTest::newRow("ASCII beside hex") << binary << u"hexAsciiAction"_s << "Hi\x04"_ba << u"[48][69][04]"_s
                                          << u"[48][69][04]  Hi."_s << "HexAscii=1"_ba;
        // One character in two bytes: C3 A9 shows as two hex codes before the pick and as a single
        // letter after it.
        QTest::newRow("UTF-8") << QByteArray() << u"utf8Action"_s << "caf\xC3\xA9\n"_ba << u"caf[C3][A9]"_s
                               << u"caf\u00E9"_s << "Utf8=1"_ba;
        // The colour sequences vanish from the text altogether, which leaves "red!" without the
        // escape byte or its parameters.
        QTest::newRow("ANSI colours") << QByteArray() << u"ansiColoursAction"_s << "\x1B[31mred\x1B[0m!\n"_ba
                                      << u"[1B][31mred[1B][0m!"_s << u"red!"_s << "AnsiColours=1"_ba;
        QTest::newRow("DEL visible") << QByteArray() << u"visibleDelAction"_s << "a\x7F\n"_ba << u"a\x7F"_s
                                     << u"a[7F]"_s << "VisibleDel=1"_ba;
        // Starts with the option on, so the pick switches it off. The file must then say 0;
        // dropping the key would fail the comparison.
        QTest::newRow("switched off again") << QByteArray("[Display]\r\nUtf8=1\r\n") << u"utf8Action"_s
                                            << "\xC3\xA9\n"_ba << u"\u00E9"_s << u"[C3][A9]"_s << "Utf8=0"_ba;
    }
    void pickedOptionIsShownEverywhereAndKept()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, action);
        QFETCH(QByteArray, received);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QByteArray, written);

        WindowFixture fixture;
        // The rows with a default QByteArray are null here, so no settings file is written and the
        // window starts on its defaults.
        if (!settings.isNull())
            fixture.writeSettings(settings);
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        auto *entry = window.findChild<QAction *>(action);
        QVERIFY(entry);
        QVERIFY(parts.logMenu->actions().contains(entry));

        QVERIFY(fixture.pty.write(received));
        QVERIFY(fixture.waitForRows(1));
        // The same bytes are sent before and after archiving, so the archived page and "Current"
        // hold the same Data and one pick can be checked on both. The second wait counts from an
        // emptied list, hence 1 again.
        parts.archiveAction->trigger();
        QVERIFY(fixture.pty.write(received));
        QVERIFY(fixture.waitForRows(1));
        QCOMPARE(shownCell(parts, 0, 1), before);
        // Tab 0 is "Current", so the page just archived is at 1.
        auto *archived = qobject_cast<ArchivedPage *>(parts.pages->widget(1));
        QVERIFY(archived);

        entry->trigger();
        QCOMPARE(shownCell(parts, 0, 1), after);
        // The detail line shows the current row, so a row has to be made current before its text
        // can be compared.
        parts.currentLog->setCurrentIndex(parts.currentLog->model()->index(0, 1));
        auto *detail = window.findChild<QLineEdit *>(u"currentRowText"_s);
        QVERIFY(detail);
        QCOMPARE(detail->text(), after);
        // Copy gives what is shown.
        parts.currentLog->selectAll();
        // Only the end of the copied line is compared: the Timestamp before the TAB depends on
        // when the bytes arrived.
        parts.copyAction->trigger();
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(u'\t' + after + u'\n'));
        // The archived page follows (its text is Timestamp, TAB, Data).
        QVERIFY(archived->log().line(0).endsWith('\t' + after.toLocal8Bit()));

        fixture.closeWindow();
        // The part before '=' in the expected line is the key to look up, so one column serves for
        // both key and value.
        QCOMPARE(keyLine(fixture.settingsBytes(), written.split('=').first()), written);
    }

    // A default that was merely in effect must not be saved as if the user had chosen it. The file
    // starts with a [Display] section holding another key, and the DEL byte shown raw confirms
    // that the default is in use.
    void untouchedOptionsAddNothingToTheFile()
    {
        WindowFixture fixture;
        fixture.writeSettings("[Display]\r\nMilliseconds=1\r\n");
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(fixture.pty.write("x\x7F\n"));
        QVERIFY(fixture.waitForRows(1));
        QCOMPARE(shownCell(parts, 0, 1), u"x\x7F"_s);
        fixture.closeWindow();
        const QByteArray file = fixture.settingsBytes();
        for (const char *key : { "TimeFormat", "HexAscii", "Utf8", "AnsiColours", "VisibleDel" })
            QVERIFY2(keyLine(file, key).isEmpty(), key);
    }

    // The first row reads zero both since the start and since the previous row, so the stamp alone
    // can't tell formats 2 and 3 apart; the key written at close does.
    void timeFormatFromTheMenuAndTheFile_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("action"); // empty: none picked
        QTest::addColumn<QString>("firstStamp");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("since start from the file") << QByteArray("[Display]\r\nTimeFormat=2\r\nMilliseconds=1\r\n")
                                                   << QString() << u"+0:00:00.000"_s << "TimeFormat=2"_ba;
        QTest::newRow("since previous picked") << QByteArray("[Display]\r\nMilliseconds=1\r\n")
                                               << u"timeFormatAction3"_s << u"+0:00:00.000"_s << "TimeFormat=3"_ba;
        // The expected stamp is left empty because the date and time of arrival aren't known
        // beforehand; the test works it out from the row.
        QTest::newRow("back to date and time")
            << QByteArray("[Display]\r\nTimeFormat=1\r\n") << u"timeFormatAction0"_s << QString() << "TimeFormat=0"_ba;
    }
    void timeFormatFromTheMenuAndTheFile()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, action);
        QFETCH(QString, firstStamp);
        QFETCH(QByteArray, written);

        WindowFixture fixture;
        fixture.writeSettings(settings);
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        QVERIFY(fixture.pty.write("one\n"));
        QVERIFY(fixture.waitForRows(1));
        if (!action.isEmpty()) {
            auto *entry = window.findChild<QAction *>(action);
            QVERIFY(entry);
            entry->trigger();
            QVERIFY(entry->isChecked());
        }
        // An empty firstStamp means the date and time form, built from the timestamp the model
        // holds for row 0, so the comparison doesn't depend on the clock.
        const QString expected = firstStamp.isEmpty() ? dateTimeText(parts.rows().timestamp(0)) : firstStamp;
        QCOMPARE(shownCell(parts, 0, 0), expected);
        // The export writes the Timestamps as shown.
        const QString path = QDir(fixture.folder()).filePath(u"out.log"_s);
        fixture.exportTo(path);
        QFile exported(path);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        // Comparing the whole file also proves that there is one line only, with no heading, and
        // that it ends in CR LF.
        QCOMPARE(exported.readAll(), (expected + u"\tone\r\n"_s).toLocal8Bit());
        fixture.closeWindow();
        QCOMPARE(keyLine(fixture.settingsBytes(), "TimeFormat"), written);
    }
};

QTEST_MAIN(TestWindowDisplay)
#include "tst_windowdisplay.moc"
