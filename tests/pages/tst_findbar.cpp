// The find bar over a list of the current log's rows, driven without a port: what it
// counts and shows while rows arrive and grow, next/previous pressed before the search
// is through, and long rows searched over many slices.
#include "findbar.h"
#include "logcelldelegate.h"
#include "loglistview.h"
#include "rowmodel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

void addRow(RowModel &rows, QByteArrayView data)
{
    rows.appendRow(QDateTime(QDate(2024, 3, 15), QTime(13, 5, 9)));
    rows.appendLiterals(data);
}

// A list over rows, with the bar under it, shown.
struct Window
{
    Window()
    {
        auto *layout = new QVBoxLayout(&widget);
        layout->addWidget(view);
        layout->addWidget(bar);
        view->setModel(&rows);
        bar->setTarget(view, &rows);
        widget.resize(400, 300);
        widget.show();
    }
    QLineEdit *field() const { return bar->findChild<QLineEdit *>(u"findField"_s); }
    QCheckBox *matchCase() const { return bar->findChild<QCheckBox *>(u"findMatchCase"_s); }
    int selectedRow() const
    {
        const QModelIndexList selected = view->selectionModel()->selectedRows();
        return selected.size() == 1 ? selected.constFirst().row() : -1;
    }

    QWidget widget;
    RowModel rows;
    LogListView *view = new LogListView(&widget);
    FindBar *bar = new FindBar(&widget);
};

} // namespace

class TestFindBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsRowsAsTheyArriveAndGrow()
    {
        Window window;
        addRow(window.rows, "a hit");
        addRow(window.rows, "h");
        window.rows.publish();
        window.bar->open();
        window.field()->setText(u"HIT"_s);
        QTRY_COMPARE(window.bar->statusText(), u"1 row"_s);

        // The open last row grows into a match.
        window.rows.appendLiterals("it");
        window.rows.publish();
        QCOMPARE(window.bar->statusText(), u"2 rows"_s);

        addRow(window.rows, "HIT");
        window.rows.publish();
        QTRY_COMPARE(window.bar->statusText(), u"3 rows"_s);
        window.matchCase()->setChecked(true);
        QTRY_COMPARE(window.bar->statusText(), u"1 row"_s);

        window.rows.clear();
        QTRY_COMPARE(window.bar->statusText(), u"No match"_s);
    }

    // Next and previous pressed before the search has reached a match go to it once found.
    // A found row is shown with rows around it, not on the list's edge; one shown so already
    // is left where it is.
    void foundRowIsShownWithContext()
    {
        Window window;
        for (int i = 0; i < 300; ++i)
            addRow(window.rows, i == 150 || i == 152 ? "needle" : "hay");
        window.rows.publish();
        window.bar->open();
        window.field()->setText(u"needle"_s);
        QTRY_COMPARE(window.bar->statusText(), u"2 rows"_s);
        const auto shownWithContext = [&window](int row) {
            const QRect viewport = window.view->viewport()->rect();
            const QRect above = window.view->visualRect(window.rows.index(row - FindBar::ContextRows, 0));
            const QRect below = window.view->visualRect(window.rows.index(row + FindBar::ContextRows, 0));
            return above.top() >= viewport.top() && below.bottom() <= viewport.bottom();
        };

        window.bar->findNext();
        QCOMPARE(window.selectedRow(), 150);
        QVERIFY(shownWithContext(150));
        const int scrolled = window.view->verticalScrollBar()->value();
        window.bar->findNext();
        QCOMPARE(window.selectedRow(), 152);
        QVERIFY(shownWithContext(152));
        QCOMPARE(window.view->verticalScrollBar()->value(), scrolled);
    }

    // While the bar is open the list marks every place its text is shown in the rows on screen,
    // as Match case says; closing the bar takes the marks away.
    void matchesAreMarkedInTheRowsShown()
    {
        Window window;
        addRow(window.rows, "hay");
        addRow(window.rows, "a needle and a NEEDLE");
        addRow(window.rows, "needle");
        window.rows.publish();
        window.view->setLogColumns(true); // Data wide enough for both marks
        // Pixels in the marks' colour, for each row's Data cell.
        const auto markedPixels = [&window] {
            const QImage shot = window.view->viewport()->grab().toImage();
            const QRgb mark = LogCellDelegate::highlightBackground().rgb();
            QList<int> counts;
            for (int row = 0; row < 3; ++row) {
                const QRect cell = window.view->visualRect(window.rows.index(row, 1)).intersected(shot.rect());
                int count = 0;
                for (int y = cell.top(); y <= cell.bottom(); ++y) {
                    for (int x = cell.left(); x <= cell.right(); ++x)
                        count += shot.pixel(x, y) == mark ? 1 : 0;
                }
                counts.append(count);
            }
            return counts;
        };
        QCOMPARE(markedPixels(), QList<int>({ 0, 0, 0 }));

        window.bar->open();
        window.field()->setText(u"needle"_s);
        QList<int> counts = markedPixels();
        QCOMPARE(counts[0], 0);
        QVERIFY2(
            counts[2] > 0 && counts[1] > counts[2] * 3 / 2, qPrintable(u"%1 and %2"_s.arg(counts[1]).arg(counts[2])));

        window.matchCase()->setChecked(true);
        counts = markedPixels();
        const int rowHeight = window.view->rowHeight();
        QVERIFY2(counts[2] > 0 && std::abs(counts[1] - counts[2]) <= rowHeight,
            qPrintable(u"%1 and %2"_s.arg(counts[1]).arg(counts[2])));

        window.bar->closeBar();
        QCOMPARE(markedPixels(), QList<int>({ 0, 0, 0 }));
    }

    void findBeforeTheSearchIsThrough_data()
    {
        QTest::addColumn<bool>("next");
        QTest::addColumn<int>("expected");
        QTest::newRow("next: the first match") << true << 3000;
        QTest::newRow("previous: the last match") << false << 5000;
    }
    void findBeforeTheSearchIsThrough()
    {
        QFETCH(bool, next);
        QFETCH(int, expected);
        Window window;
        for (int row = 0; row < 6000; ++row)
            addRow(window.rows, row == 3000 || row == 5000 ? "hit" : "row");
        window.rows.publish();
        window.bar->open();
        window.field()->setText(u"hit"_s);
        QCOMPARE(window.bar->search().searchedRows(), qsizetype(0)); // nothing searched yet
        if (next)
            window.bar->findNext();
        else
            window.bar->findPrevious();
        QCOMPARE(window.selectedRow(), -1);
        QTRY_COMPARE(window.selectedRow(), expected);
        QCOMPARE(window.view->currentIndex().row(), expected);
        QTRY_COMPARE(window.bar->statusText(), next ? u"row 1 of 2"_s : u"row 2 of 2"_s);
    }

    // A long search shows how far it has got after each slice, then the count.
    void showsProgressWhileSearching()
    {
        Window window;
        for (qsizetype row = 0; row < 4 * LogSearch::RowsPerBlock; ++row)
            addRow(window.rows, row % 2 ? "hit" : "row");
        window.rows.publish();
        window.bar->setSliceBudget({});
        window.bar->open();
        QSignalSpy shown(window.bar, &FindBar::statusChanged);
        window.field()->setText(u"hit"_s);
        QTRY_COMPARE(window.bar->statusText(), u"2048 rows"_s);
        QStringList texts;
        for (const QList<QVariant> &signal : std::as_const(shown))
            texts.append(signal.constFirst().toString());
        QCOMPARE(texts,
            (QStringList {
                u"Searching\u2026 25 %"_s, u"Searching\u2026 50 %"_s, u"Searching\u2026 75 %"_s, u"2048 rows"_s }));
    }

    // Long rows and a pasted needle as long as the field takes: the window gets its event loop
    // back many times before the count is known, however long a single row is.
    void longRowsAreSearchedOverManySlices()
    {
        const qsizetype rowCount = 20;
        const qsizetype rowSize = 200'000;
        Window window;
        const QByteArray as(rowSize, 'a');
        for (qsizetype row = 0; row < rowCount; ++row)
            addRow(window.rows, row % 2 ? as.first(rowSize - 1) + 'b' : as);
        window.rows.publish();
        window.bar->setSliceBudget({});
        window.bar->open();
        QSignalSpy shown(window.bar, &FindBar::statusChanged);
        const QString needle = QString(window.field()->maxLength() - 1, u'A') + u'B';
        window.field()->setText(needle);
        QCOMPARE(window.field()->text().size(), 32767);
        QTRY_COMPARE(window.bar->statusText(), u"10 rows"_s);
        qsizetype slicesShown = 0;
        for (const QList<QVariant> &signal : std::as_const(shown))
            slicesShown += signal.constFirst().toString().startsWith(u"Searching"_s) ? 1 : 0;
        // A slice of no time is one step: it tries the needle at CharsPerStep places at most.
        QVERIFY2(slicesShown >= rowCount * rowSize / (2 * LogSearch::CharsPerStep),
            qPrintable(QString::number(slicesShown)));
    }

    // A closed bar searches nothing; opening it again searches afresh.
    void closedBarLeavesTheRowsAlone()
    {
        Window window;
        addRow(window.rows, "hit");
        window.rows.publish();
        window.bar->open();
        window.field()->setText(u"hit"_s);
        window.bar->findNext();
        QTRY_COMPARE(window.selectedRow(), 0);
        window.bar->closeBar();
        QVERIFY(window.bar->isHidden());
        addRow(window.rows, "hit");
        window.rows.publish();
        window.bar->findNext();
        QCOMPARE(window.selectedRow(), 0);
        window.bar->open();
        QTRY_COMPARE(window.bar->statusText(), u"row 1 of 2"_s);
    }
};

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
