// Find (Ctrl+F) under the real window, with rows arriving through a pseudo-terminal.
#include "windowfixture.h"

#include "archivedpage.h"
#include "findbar.h"
#include "frozenlogmodel.h"
#include "loglistview.h"
#include "rowmodel.h"
#include "vantreelapplication.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QtTest>

namespace {

// Rows "row N", "needle" in row `hit` only.
QByteArray numberedRows(int count, int hit)
{
    // The capital N matters: the tests type "needle" and "NEEDLE", so a match proves that case is
    // ignored. A hit outside 0 to count - 1 would leave all rows without the word.
    QByteArray bytes;
    for (int row = 0; row < count; ++row)
        bytes += "row " + QByteArray::number(row) + (row == hit ? " the Needle" : "") + '\n';
    return bytes;
}

// A row counts only when all its columns are selected, as selectedRows() defines it. The order is
// the selection model's and isn't sorted, which makes no difference to the lists of at most one
// row compared here.
QList<int> selectedRows(const LogListView &view)
{
    QList<int> rows;
    for (const QModelIndex &index : view.selectionModel()->selectedRows())
        rows.append(index.row());
    return rows;
}

} // namespace

// Every test feeds rows, opens the bar and reads two results: the bar's status text and the list's
// selection. The status has two forms, "3 rows" for a plain count and "row 2 of 3" once a match
// has been gone to. Counts are awaited with QTRY_COMPARE, as they may settle only after events
// have been processed.
class TestWindowFind : public QObject
{
    Q_OBJECT

private:
    // rowsExpected is the total in "Current" after the bytes have arrived, not the number of rows
    // added.
    static void feed(WindowFixture &fixture, const QByteArray &bytes, int rowsExpected)
    {
        QVERIFY(fixture.pty.write(bytes));
        QVERIFY(fixture.waitForRows(rowsExpected));
    }

    // Ctrl+F where the focus is, as a user presses it.
    static FindBar *openFind(WindowFixture &fixture, QWidget *focus)
    {
        // Keyboard focus needs an active window. When activation times out the result is null,
        // which callers check before they use the bar.
        fixture.window().activateWindow();
        if (!QTest::qWaitForWindowActive(&fixture.window()))
            return nullptr;
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_F, Qt::ControlModifier);
        return fixture.window().findChild<FindBar *>(QStringLiteral("findBar"));
    }

    static QLineEdit *field(FindBar &bar) { return bar.findChild<QLineEdit *>(QStringLiteral("findField")); }

private Q_SLOTS:
    // The list's context menu offers find with the bar's keys beside the entries; Find Next
    // with the bar closed opens it on its last text and goes to the next match.
    void contextMenuOffersFind()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        feed(fixture, numberedRows(40, 30), 40);
        // Searching below the menu, not the window, shows that the actions belong to the menu
        // itself.
        const auto entry
            = [&parts](const char *name) { return parts.logMenu->findChild<QAction *>(QString::fromLatin1(name)); };
        QAction *find = entry("findAction");
        QAction *next = entry("findNextAction");
        QAction *previous = entry("findPreviousAction");
        QVERIFY(find && next && previous);
        for (QAction *action : { find, next, previous })
            QVERIFY(parts.logMenu->actions().contains(action));
        QCOMPARE(find->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
        QCOMPARE(next->shortcut(), QKeySequence(Qt::Key_F3));
        QCOMPARE(previous->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F3));

        auto *bar = fixture.window().findChild<FindBar *>(QStringLiteral("findBar"));
        QVERIFY(bar);
        find->trigger();
        QVERIFY(bar->isVisible());
        QTest::keyClicks(field(*bar), QStringLiteral("needle"));
        // Typing only counts the matches: the status has no position yet, and nothing is selected
        // when the bar closes a few lines below.
        QTRY_COMPARE(bar->statusText(), QStringLiteral("1 row"));
        bar->closeBar();
        QVERIFY(bar->isHidden());
        QVERIFY(selectedRows(*parts.currentLog).isEmpty());

        // The bar is closed and no text is typed again, so reaching row 30 proves that "needle"
        // was kept.
        next->trigger();
        QVERIFY(bar->isVisible());
        QTRY_COMPARE(selectedRows(*parts.currentLog), QList<int> { 30 });
    }

    // Type, Enter: the row is selected as a click would and shown; Escape hands back to the
    // list with the row still selected, and Ctrl+C copies exactly that row.
    void findSelectsScrollsAndCopies_data()
    {
        QTest::addColumn<bool>("archived");
        QTest::newRow("Current") << false;
        QTest::newRow("archived page") << true;
    }
    void findSelectsScrollsAndCopies()
    {
        QFETCH(bool, archived);
        // Far more rows than the list can show at once, with the hit well away from both ends, so
        // it is out of view whether the list stands at the top or the bottom.
        const int count = 3000;
        const int hit = 2400;
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        feed(fixture, numberedRows(count, hit), count);
        // Taken before archiving, which empties "Current"; afterwards the row can't be read from
        // there any more.
        QByteArray expectedLine = parts.rows().logLine(hit) + '\n';
        LogListView *view = parts.currentLog;
        if (archived) {
            parts.archiveAction->trigger();
            parts.pages->setCurrentIndex(1);
            view = qobject_cast<ArchivedPage *>(parts.pages->widget(1))->view();
            QCOMPARE(qobject_cast<ArchivedPage *>(parts.pages->widget(1))->log().line(hit) + '\n', expectedLine);
        }
        // The hit must be out of view at first, or the later check that it is visible would pass
        // without any scrolling. A row not laid out may have an empty rectangle, so that counts as
        // out of view too.
        QVERIFY(view->visualRect(view->model()->index(hit, 0)).isEmpty()
            || !view->viewport()->rect().intersects(view->visualRect(view->model()->index(hit, 0))));

        FindBar *bar = openFind(fixture, view);
        QVERIFY(bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), field(*bar));
        QTest::keyClicks(field(*bar), QStringLiteral("NEEDLE"));
        QTest::keyClick(field(*bar), Qt::Key_Return);
        QTRY_COMPARE(selectedRows(*view), QList<int> { hit });
        QCOMPARE(view->currentIndex().row(), hit);
        // The row's centre is tested, so a row cut slightly at the viewport's edge would still
        // count as shown.
        QVERIFY(view->viewport()->rect().contains(view->visualRect(view->model()->index(hit, 0)).center()));
        QCOMPARE(bar->statusText(), QStringLiteral("row 1 of 1"));

        QTest::keyClick(field(*bar), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), view);
        QCOMPARE(selectedRows(*view), QList<int> { hit });
        QCOMPARE(view->currentIndex().row(), hit);
        // Without this, text left from an earlier copy, such as the previous data row's, could
        // satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLocal8Bit(expectedLine));
    }

    // The count keeps up with rows as they come; F3 and Shift+F3 work from the list too;
    // a cleared log starts the count over.
    void countFollowsArrivingRows()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        feed(fixture, "one hit\ntwo\n", 2);
        FindBar *bar = openFind(fixture, parts.currentLog);
        QVERIFY(bar);
        QTest::keyClicks(field(*bar), QStringLiteral("hit"));
        QTRY_COMPARE(bar->statusText(), QStringLiteral("1 row"));
        // Rows 2 and 4 match as well, so the hits are now 0, 2 and 4, and the total to wait for is
        // 2 + 3 = 5.
        feed(fixture, "three HIT\nfour\nfive hit\n", 5);
        QTRY_COMPARE(bar->statusText(), QStringLiteral("3 rows"));

        parts.currentLog->setFocus();
        // With nothing selected yet, F3 begins at the first match, row 0.
        QTest::keyClick(parts.currentLog, Qt::Key_F3);
        QCOMPARE(selectedRows(*parts.currentLog), QList<int> { 0 });
        // Going back from the first match wraps round to the last, row 4, which is the third of
        // three.
        QTest::keyClick(parts.currentLog, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(selectedRows(*parts.currentLog), QList<int> { 4 });
        QCOMPARE(bar->statusText(), QStringLiteral("row 3 of 3"));
        // Shift+Enter in the field does the same as Shift+F3 and goes on from the selected row:
        // from 4 back to 2.
        QTest::keyClick(field(*bar), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(selectedRows(*parts.currentLog), QList<int> { 2 });
        QCOMPARE(bar->statusText(), QStringLiteral("row 2 of 3"));

        // Archiving leaves "Current" empty while the bar keeps its text, so the count drops to
        // none and the next matching row makes it 1, not 4.
        parts.archiveAction->trigger();
        QTRY_COMPARE(bar->statusText(), QStringLiteral("No match"));
        feed(fixture, "hit again\n", 1);
        QTRY_COMPARE(bar->statusText(), QStringLiteral("1 row"));
    }

    // Switching pages hands the search to the page shown.
    void searchFollowsThePageShown()
    {
        WindowFixture fixture;
        fixture.start();
        const WindowParts &parts = fixture.parts();
        // The pages are given different answers for "alpha", two rows here and none in "Current",
        // so the status tells which page is being searched.
        feed(fixture, "old alpha\nold beta\nold alpha\n", 3);
        parts.archiveAction->trigger();
        feed(fixture, "new beta\n", 1);
        FindBar *bar = openFind(fixture, parts.currentLog);
        QVERIFY(bar);
        QTest::keyClicks(field(*bar), QStringLiteral("alpha"));
        QTRY_COMPARE(bar->statusText(), QStringLiteral("No match"));
        parts.pages->setCurrentIndex(1);
        QTRY_COMPARE(bar->statusText(), QStringLiteral("2 rows"));
        // With no match selected on this page, going back starts from the end and lands on row 2.
        // The selection in "Current" must stay untouched.
        bar->findPrevious();
        LogListView *page = qobject_cast<ArchivedPage *>(parts.pages->widget(1))->view();
        QCOMPARE(selectedRows(*page), QList<int> { 2 });
        QVERIFY(selectedRows(*parts.currentLog).isEmpty());
        // Closing the page shown goes back to Current.
        parts.closePageAction->trigger();
        QTRY_COMPARE(bar->statusText(), QStringLiteral("No match"));
    }
};

int main(int argc, char *argv[])
{
    // QTEST_MAIN would create a plain QApplication, so main is written out to run the tests under
    // VantreelApplication. It has to exist before any widget is made.
    VantreelApplication app(argc, argv);
    TestWindowFind test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfind.moc"
