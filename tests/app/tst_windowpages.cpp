// Archived pages, export and copy under the real window.
#include "windowfixture.h"

#include "archivedpage.h"
#include "capturesession.h"
#include "datetimetext.h"
#include "frozenlogmodel.h"
#include "loglistview.h"
#include "mousepressbutton.h"
#include "rowmodel.h"
#include "vantreelapplication.h"

#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// A file that can't be opened gives a marker text instead of an empty array, so a missing export
// can't pass for an empty one, and a failed comparison shows what happened.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The log lines the rows give, LF-separated, as an archived page keeps them.
QByteArray expectedLines(const WindowParts &parts)
{
    // Every row gets an LF, also one that is still open. Read this before archiving when the
    // archived text is wanted, because archiving empties the rows and a later call then gives an
    // empty array.
    QByteArray text;
    for (qsizetype row = 0; row < parts.rows().storedRowCount(); ++row)
        text += parts.rows().logLine(row) + '\n';
    return text;
}

// The index is the tab's: tab 0 is the current log and archived pages start at 1. The cast gives
// null for tab 0 and for an index past the last tab, so tests check the pointer or rely on a count
// checked earlier.
ArchivedPage *pageAt(const WindowParts &parts, int index)
{
    return qobject_cast<ArchivedPage *>(parts.pages->widget(index));
}

} // namespace

// Each test builds its own WindowFixture, starts the window, sends bytes through the
// pseudo-terminal and then works the real buttons, actions and dialogs. Results are read from the
// tabs, the clipboard or exported files. No state passes from one test to the next, and a slot
// ending in _data only supplies the table for the test of the same name.
class TestWindowPages : public QObject
{
    Q_OBJECT

private:
    // Feeds text through the pseudo-terminal and waits until the rows show it.
    static void feed(WindowFixture &fixture, const QByteArray &bytes, int rowsExpected)
    {
        // A failing QVERIFY returns from this helper only. The test is marked as failed, but its
        // caller still runs on. Each caller feeds a log that is empty at that moment, so
        // rowsExpected is also the whole number of rows in the log.
        QVERIFY(fixture.pty.write(bytes));
        QVERIFY(fixture.waitForRows(rowsExpected));
    }

private Q_SLOTS:
    void archiveOfEmptyLogDoesNothing()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        QTest::mouseClick(parts.clearCloseButton, Qt::LeftButton);
        QCOMPARE(parts.pages->count(), 1);
        QCOMPARE(parts.clearCloseButton->text(), QStringLiteral("Clear"));
        // The search covers the whole window, so it would also find a page that was created but
        // never added as a tab.
        QVERIFY(parts.window.findChildren<ArchivedPage *>().isEmpty());
    }

    void archiveMovesRowsIntoANewPage_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("rows");
        QTest::newRow("one row") << QByteArray("AB\r\n") << 1;
        QTest::newRow("an empty Data row") << QByteArray("\n") << 1;
        // Two lines are ended by LF and "open" is not, which makes two closed rows and one open
        // row: 3.
        QTest::newRow("an open row is archived as it stands") << QByteArray("x\ny\nopen") << 3;
    }
    void archiveMovesRowsIntoANewPage()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, rows);
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        feed(fixture, input, rows);
        // The lines and the start time must be taken before the click, since archiving empties the
        // rows and the next log has a start time of its own.
        const QByteArray lines = expectedLines(parts);
        const QString caption = timeText(parts.session->logStartTime().time());
        QSignalSpy resets(&parts.rows(), &QAbstractItemModel::modelAboutToBeReset);

        QTest::mouseClick(parts.clearCloseButton, Qt::LeftButton);
        QCOMPARE(resets.size(), 1); // the list is told once
        QCOMPARE(parts.pages->count(), 2);
        QCOMPARE(parts.pages->tabText(1), caption);
        QCOMPARE(parts.pages->currentIndex(), 0);
        QCOMPARE(parts.clearCloseButton->text(), QStringLiteral("Clear"));
        QCOMPARE(parts.rows().storedRowCount(), 0);
        // With "x\ny\nopen" the third row was still open. If it stayed so, the "next" fed below
        // would continue it instead of starting row 0.
        QVERIFY(!parts.session->hasOpenRow());
        QVERIFY(pageAt(parts, 1));
        QCOMPARE(pageAt(parts, 1)->log().text(), lines);

        // What comes next starts a fresh log with its own start time.
        feed(fixture, "next\n", 1);
        QCOMPARE(parts.rows().dataText(0), QStringLiteral("next"));
    }

    void pageSequences_data()
    {
        // Steps: 'a' add a row and archive, '1'..'9' make that page active, 'c' close the active page.
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QStringList>("pagesLeft"); // Data of each remaining page's single row
        QTest::addColumn<int>("activeIndex");
        QTest::addColumn<QString>("button");
        // Tabs after "aa" are Current, r1, r2. Page 1 is made active, then r3 is archived behind
        // the others. The active page stays 1, so the button still reads Close.
        QTest::newRow("archive while an archived page is active")
            << QByteArray("aa1a") << QStringList { u"r1"_qs, u"r2"_qs, u"r3"_qs } << 1 << u"Close"_qs;
        QTest::newRow("close the only page") << QByteArray("a1c") << QStringList {} << 0 << u"Clear"_qs;
        // Closing tab 3 goes back to Current, not to its neighbour r2 in tab 2.
        QTest::newRow("close the last of several")
            << QByteArray("aaa3c") << QStringList { u"r1"_qs, u"r2"_qs } << 0 << u"Clear"_qs;
        // Closing tab 2 moves r3 from tab 3 into its place. The active index stays 2 and now means
        // r3.
        QTest::newRow("close a middle page")
            << QByteArray("aaa2c") << QStringList { u"r1"_qs, u"r3"_qs } << 2 << u"Close"_qs;
        QTest::newRow("close on Current does nothing")
            << QByteArray("ac") << QStringList { u"r1"_qs } << 0 << u"Clear"_qs;
    }
    void pageSequences()
    {
        QFETCH(QByteArray, steps);
        QFETCH(QStringList, pagesLeft);
        QFETCH(int, activeIndex);
        QFETCH(QString, button);
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        int added = 0;
        for (const char step : std::as_const(steps)) {
            if (step == 'a') {
                // The count is 1 at each step because the archive before it emptied the log. Rows
                // are captured into the current log even while an archived page is the active one.
                feed(fixture, "r" + QByteArray::number(++added) + '\n', 1);
                parts.archiveAction->trigger();
            } else if (step == 'c') {
                parts.closePageAction->trigger();
            } else {
                // The digit is the tab index itself: '2' - '0' is 2, the second archived page.
                parts.pages->setCurrentIndex(step - '0');
            }
        }
        // One more than the pages left, for the Current tab, which is never closed.
        QCOMPARE(parts.pages->count(), pagesLeft.size() + 1);
        QCOMPARE(parts.pages->currentIndex(), activeIndex);
        QCOMPARE(parts.clearCloseButton->text(), button);
        // Closed pages are gone, not hidden.
        QCOMPARE(parts.window.findChildren<ArchivedPage *>().size(), pagesLeft.size());
        for (int i = 0; i < pagesLeft.size(); ++i) {
            QVERIFY(pageAt(parts, i + 1));
            // Each remaining page still exports its own text.
            parts.pages->setCurrentIndex(i + 1);
            // Each page gets a file name of its own, so the save dialog has no existing file to
            // ask about.
            const QString path = fixture.folder() + QStringLiteral("/page%1.log").arg(i);
            fixture.exportTo(path);
            const QByteArray bytes = readFile(path);
            // Data is the last field of an exported line, after a tab. Together with the single
            // line break checked next, this shows that the file holds this page's row and no
            // other.
            QVERIFY2(bytes.endsWith('\t' + pagesLeft[i].toLatin1() + "\r\n"), bytes.constData());
            QCOMPARE(bytes.count('\n'), 1);
        }
    }

    void archivedPageTabTellsPortTimesAndSize()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        feed(fixture, "one\ntwo\nthree\n", 3);
        // The first row's timestamp is gone from the rows once the click has archived them.
        const QString first = parts.rows().timestampText(0);
        QTest::mouseClick(parts.clearCloseButton, Qt::LeftButton);
        const QStringList lines = parts.pages->tabToolTip(1).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], parts.portButton->text() + QStringLiteral(" at 9600 baud"));
        QVERIFY2(lines[1].startsWith(first), qPrintable(lines[1]));
        QCOMPARE(lines[2], QStringLiteral("3 rows"));
        QVERIFY(parts.pages->tabToolTip(0).isEmpty());
    }

    void pagesKeepTheColourTheyWereArchivedWith()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        feed(fixture, "one\n", 1);
        parts.archiveAction->trigger();
        fixture.chooseBackgroundColor(QColor(255, 0, 0));
        feed(fixture, "two\n", 1);
        parts.archiveAction->trigger();
        // This page was archived before red was chosen, so it must still have the earlier
        // background. The second page was archived after the choice and has the new one.
        QCOMPARE(pageAt(parts, 1)->view()->palette().color(QPalette::Base), QColor(253, 254, 233));
        QCOMPARE(pageAt(parts, 2)->view()->palette().color(QPalette::Base), QColor(255, 0, 0));
        QVERIFY(pageAt(parts, 1)->view()->editTriggers() == QAbstractItemView::NoEditTriggers);
    }

    // Both are written a few thousand lines at a time: the larger log spans many pieces.
    void exportOfCurrentEqualsExportOfItsArchive_data()
    {
        QTest::addColumn<int>("extraRows");
        QTest::newRow("three rows") << 0;
        QTest::newRow("twenty thousand rows") << 20000;
    }
    void exportOfCurrentEqualsExportOfItsArchive()
    {
        QFETCH(int, extraRows);
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        // Past the first idle tick, which closes whatever row is open: a long feed may span it.
        QTRY_VERIFY(!parts.session->idleTimer().isActive());
        QByteArray extra;
        for (int row = 0; row < extraRows; ++row)
            extra += "row " + QByteArray::number(row) + '\n';
        // This gives three rows after the extra ones. "alpha" loses its CR LF, the second row's
        // escape and tab characters become [1B] and [09], and "beta" has no LF and stays open. The
        // export must end that open row with CR LF too.
        feed(fixture, extra + "alpha\r\n\x1b[0m\t\nbeta", extraRows + 3);
        const QString current = fixture.folder() + QStringLiteral("/current.log");
        const QString archived = fixture.folder() + QStringLiteral("/archived.log");
        // The current log has to be exported first, because archiving empties it.
        fixture.exportTo(current);
        parts.archiveAction->trigger();
        parts.pages->setCurrentIndex(1);
        fixture.exportTo(archived);
        const QByteArray bytes = readFile(current);
        QCOMPARE(readFile(archived), bytes);
        QCOMPARE(bytes.count("\r\n"), extraRows + 3);
        QVERIFY(bytes.endsWith("\tbeta\r\n"));
        QVERIFY(bytes.contains("\t[1B][0m[09]\r\n"));
        if (extraRows > 0)
            QVERIFY(bytes.contains("\trow " + QByteArray::number(extraRows - 1) + "\r\n"));
    }

    void exportOfEmptyLogEmptiesTheFile()
    {
        WindowFixture fixture;
        fixture.start();
        const QString path = fixture.folder() + QStringLiteral("/old.log");
        {
            // The inner scope closes the file, which writes its buffered content before the export
            // starts.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("previous content\r\n");
        }
        // The answer is set up before the export, since the question appears while exportTo is
        // still running.
        fixture.answerNextMessageBox(QMessageBox::Yes);
        fixture.exportTo(path);
        QCOMPARE(QFileInfo(path).size(), 0);
    }

    // The save dialog asks before it replaces a file: No writes nothing.
    void exportAsksBeforeReplacing_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("Yes replaces the file") << true;
        QTest::newRow("No leaves it as it was") << false;
    }
    void exportAsksBeforeReplacing()
    {
        QFETCH(bool, replace);
        WindowFixture fixture;
        fixture.start();
        feed(fixture, "new row\n", 1);
        const QString path = fixture.folder() + QStringLiteral("/kept.log");
        const QByteArray previous("previous content\r\n");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(previous), previous.size());
        }
        QString asked;
        fixture.answerNextMessageBox(replace ? QMessageBox::Yes : QMessageBox::No, &asked);
        fixture.exportTo(path);
        QVERIFY2(asked.contains(QStringLiteral("kept.log")), qPrintable(asked));
        // Rows are joined by LF here and the exported file uses CR LF, so the expected text is
        // converted. After No, the earlier bytes must be unchanged.
        QCOMPARE(readFile(path), replace ? expectedLines(fixture.parts()).replace("\n", "\r\n") : previous);
        // Whichever answer was given, neither the question nor the save dialog may be left open.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void exportDialogRemembersNameAndAddsTheSuffix()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        feed(fixture, "row\n", 1);
        const QString typed = fixture.folder() + QStringLiteral("/capture");
        // Registered before the click, because the dialog opens during it. The typed name has no
        // suffix, so the .log file checked below shows that one was added.
        answerNextDialog(true, [&](QDialog &dialog) {
            auto &files = static_cast<QFileDialog &>(dialog);
            QCOMPARE(files.nameFilters().constFirst(), QStringLiteral("Log files (*.log)"));
            typeFileName(dialog, typed);
        });
        QTest::mouseClick(parts.exportButton, Qt::LeftButton);
        QVERIFY(QFileInfo::exists(typed + QStringLiteral(".log")));

        QString offered;
        // This second dialog is only read and then dismissed. It must offer the name with the
        // suffix, as it was saved, not as it was typed.
        answerNextDialog(
            false, [&](QDialog &dialog) { offered = static_cast<QFileDialog &>(dialog).selectedFiles().value(0); });
        QTest::mouseClick(parts.exportButton, Qt::LeftButton);
        QCOMPARE(offered, typed + QStringLiteral(".log"));
    }

    void copyPutsSelectedRowsInListOrder()
    {
        WindowFixture fixture;
        MainWindow &window = fixture.start();
        const WindowParts &parts = fixture.parts();
        feed(fixture, "one\ntwo\nthree\n", 3);
        // The selections below need indexes the list's model already reports, so wait for its row
        // count.
        QTRY_COMPARE(parts.currentLog->model()->rowCount(), 3);
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("something before"));

        // With nothing selected, copying still replaces the clipboard: the earlier text is gone
        // and the result is empty.
        parts.copyAction->trigger();
        QCOMPARE(clipboard->text(), QString());

        QItemSelectionModel *selection = parts.currentLog->selectionModel();
        // Row 2 is selected before row 0, yet the copied text must have row 0 first.
        selection->select(parts.rows().index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(parts.rows().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        parts.copyAction->trigger();
        QCOMPARE(
            clipboard->text(), QString::fromLocal8Bit(parts.rows().logLine(0) + '\n' + parts.rows().logLine(2) + '\n'));

        // The shortcuts work while the list has the focus.
        window.activateWindow();
        parts.currentLog->setFocus();
        QTest::keyClick(parts.currentLog, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(parts.currentLog, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString::fromLocal8Bit(expectedLines(parts)));

        // The archived page copies the same rows the same way.
        const QString pair = QString::fromLocal8Bit(parts.rows().logLine(0) + '\n' + parts.rows().logLine(2) + '\n');
        parts.archiveAction->trigger();
        parts.pages->setCurrentIndex(1);
        LogListView *page = pageAt(parts, 1)->view();
        page->setFocus();
        // ClearAndSelect drops whatever the page may have selected already, and the next call adds
        // row 2 to row 0.
        page->selectionModel()->select(
            page->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        page->selectionModel()->select(
            page->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Emptied so that text left by the earlier copy can't stand in for this one.
        clipboard->clear();
        QTest::keyClick(page, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), pair);
    }
};

// The window runs under VantreelApplication, which QTEST_MAIN would not create. It is declared
// before the test object and so outlives it. qExec returns the number of failures, which becomes
// the exit code.
int main(int argc, char *argv[])
{
    VantreelApplication app(argc, argv);
    TestWindowPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowpages.moc"
