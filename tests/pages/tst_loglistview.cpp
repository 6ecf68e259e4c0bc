// The log list works out rows from arithmetic on the row count and one row height; these
// check that arithmetic where a user meets it: keys, clicks, scrolling, and rows added.
#include "loglistview.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtTest>

#include <cmath>

namespace {

// A log of `rows` rows: "stamp N" and "data N".
std::unique_ptr<QStandardItemModel> logOf(int rows)
{
    auto model = std::make_unique<QStandardItemModel>(rows, 2);
    model->setHorizontalHeaderLabels({ QStringLiteral("Timestamp"), QStringLiteral("Data") });
    for (int row = 0; row < rows; ++row) {
        model->setItem(row, 0, new QStandardItem(QStringLiteral("stamp %1").arg(row)));
        model->setItem(row, 1, new QStandardItem(QStringLiteral("data %1").arg(row)));
    }
    return model;
}

struct Shown
{
    std::unique_ptr<QStandardItemModel> model;
    LogListView view;

    explicit Shown(int rows)
        : model(logOf(rows))
    {
        view.setModel(model.get());
        view.horizontalHeader()->resizeSection(0, 120);
        view.horizontalHeader()->resizeSection(1, 200);
        view.resize(360, 300);
        view.show();
    }
    int wholeRows() const { return view.viewport()->height() / view.rowHeight(); }
    int firstShown() const { return view.indexAt(QPoint(1, 1)).row(); }
};

} // namespace

class TestLogListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysMoveTheCurrentRow_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected"); // a row, or "page" rows from the start
        QTest::addRow("down") << 5 << int(Qt::Key_Down) << QStringLiteral("6");
        QTest::addRow("up") << 5 << int(Qt::Key_Up) << QStringLiteral("4");
        QTest::addRow("up at the top stays") << 0 << int(Qt::Key_Up) << QStringLiteral("0");
        QTest::addRow("down at the end stays") << 999 << int(Qt::Key_Down) << QStringLiteral("999");
        QTest::addRow("end") << 5 << int(Qt::Key_End) << QStringLiteral("999");
        QTest::addRow("home") << 500 << int(Qt::Key_Home) << QStringLiteral("0");
        QTest::addRow("page down") << 10 << int(Qt::Key_PageDown) << QStringLiteral("+page");
        QTest::addRow("page up") << 500 << int(Qt::Key_PageUp) << QStringLiteral("-page");
        QTest::addRow("page up near the top") << 3 << int(Qt::Key_PageUp) << QStringLiteral("0");
    }

    void keysMoveTheCurrentRow()
    {
        QFETCH(int, startRow);
        QFETCH(int, key);
        QFETCH(QString, expected);
        Shown shown(1000);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        shown.view.setCurrentIndex(shown.model->index(startRow, 0));
        QTest::keyClick(&shown.view, Qt::Key(key));
        const int page = shown.wholeRows();
        const int want = expected == QLatin1String("+page") ? startRow + page
            : expected == QLatin1String("-page")            ? startRow - page
                                                            : expected.toInt();
        const int row = shown.view.currentIndex().row();
        QCOMPARE(row, want);
        // The current row is shown whole, and selected whole.
        const QRect rect = shown.view.visualRect(shown.view.currentIndex());
        QVERIFY2(shown.view.viewport()->rect().contains(rect), qPrintable(QStringLiteral("row %1 not shown").arg(row)));
        QVERIFY(shown.view.selectionModel()->isRowSelected(row, {}));
    }

    // A click picks the row under the pointer wherever the list is scrolled; shift-click
    // selects the rows between; every row's rectangle maps back to it.
    void clicksHitTheRowUnderThePointer()
    {
        Shown shown(1000);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        shown.view.verticalScrollBar()->setValue(700);
        QCOMPARE(shown.firstShown(), 700);
        for (const int row : { 700, 701, 700 + shown.wholeRows() - 1 }) {
            const QModelIndex index = shown.model->index(row, 1);
            QCOMPARE(shown.view.indexAt(shown.view.visualRect(index).center()), index);
        }
        const int y = shown.view.rowHeight() * 3 + shown.view.rowHeight() / 2;
        QTest::mouseClick(shown.view.viewport(), Qt::LeftButton, {}, QPoint(150, y));
        QCOMPARE(shown.view.currentIndex().row(), 703);
        QTest::mouseClick(
            shown.view.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(10, shown.view.rowHeight() * 6 + 1));
        const QModelIndexList selected = shown.view.selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 4);
        for (const QModelIndex &index : selected)
            QVERIFY(index.row() >= 703 && index.row() <= 706);
        // Moving between rows keeps the horizontal offset the user scrolled to.
        shown.view.resize(200, 300);
        QScrollBar *across = shown.view.horizontalScrollBar();
        QTRY_VERIFY(across->maximum() > 0);
        across->setValue(across->maximum());
        QTest::keyClick(&shown.view, Qt::Key_Down);
        QCOMPARE(shown.view.currentIndex().row(), 707);
        QCOMPARE(across->value(), across->maximum());
        // Below the last row there is no row.
        Shown few(3);
        QVERIFY(QTest::qWaitForWindowExposed(&few.view));
        QVERIFY(!few.view.indexAt(QPoint(10, few.view.rowHeight() * 5)).isValid());
    }

    // The scroll range follows rows as they are added and the list can reach the last one.
    void rowsAddedExtendTheScrollRange()
    {
        Shown shown(10);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        QCOMPARE(shown.view.verticalScrollBar()->maximum(), 0);
        for (int i = 0; i < 990; ++i)
            shown.model->appendRow({ new QStandardItem(QStringLiteral("s")), new QStandardItem(QStringLiteral("d")) });
        QScrollBar *bar = shown.view.verticalScrollBar();
        QCOMPARE(bar->maximum(), 1000 - shown.wholeRows());
        bar->setValue(bar->maximum());
        const QRect last = shown.view.visualRect(shown.model->index(999, 0));
        QVERIFY(shown.view.viewport()->rect().contains(last));
        // A cleared log scrolls back to nothing.
        shown.model->removeRows(0, 1000);
        QCOMPARE(bar->maximum(), 0);
    }

    // The current log's list follows new rows: each scrolls 25 pixels' worth of whole rows,
    // so a list at its end stays there and one scrolled back keeps (or, with rows under
    // 25 pixels, narrows) its distance from the end. A list that does not follow stays put.
    void addedRowsAreFollowed_data()
    {
        QTest::addColumn<bool>("follows");
        QTest::addColumn<int>("back"); // rows scrolled back from the end
        QTest::addColumn<int>("added");
        QTest::addRow("at the end") << true << 0 << 5;
        QTest::addRow("scrolled back") << true << 40 << 5;
        QTest::addRow("scrolled back, one insert of many") << true << 40 << 1;
        QTest::addRow("not following") << false << 40 << 5;
    }
    void addedRowsAreFollowed()
    {
        QFETCH(bool, follows);
        QFETCH(int, back);
        QFETCH(int, added);
        Shown shown(300);
        shown.view.setFollowsNewRows(follows);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        QScrollBar *bar = shown.view.verticalScrollBar();
        bar->setValue(bar->maximum() - back);
        const int before = bar->value();
        const int rowsPerInsert = std::max(1, int(std::lround(25.0 / shown.view.rowHeight())));
        for (int insert = 0; insert < added; ++insert)
            shown.model->insertRows(shown.model->rowCount(), 3);
        // Each insert of three adds three rows below and scrolls three times rowsPerInsert.
        int expected = back;
        for (int insert = 0; insert < added; ++insert)
            expected = std::max(0, expected + 3 - 3 * rowsPerInsert);
        if (follows)
            QCOMPARE(bar->maximum() - bar->value(), expected);
        else
            QCOMPARE(bar->value(), before);
    }

    // Log columns: Timestamp holds a whole date-time text, Data takes what it leaves.
    void logColumnsFollowTheWidth()
    {
        Shown shown(10);
        QHeaderView *header = shown.view.horizontalHeader();
        shown.view.setLogColumns(true);
        QVERIFY(header->sectionSize(0) >= 110);
        shown.view.resize(600, 300);
        QTRY_COMPARE(header->sectionSize(1), 600 - header->sectionSize(0) - 20);
        // A dragged divider leaves Data alone until the next resize.
        header->resizeSection(0, header->sectionSize(0) + 30);
        const int data = header->sectionSize(1);
        shown.view.resize(599, 300);
        QTRY_COMPARE(header->sectionSize(1), data - 30 - 1);
        // Narrower than the Timestamp column: Data keeps a usable width.
        shown.view.resize(header->sectionSize(0), 300);
        QTRY_COMPARE(header->sectionSize(1), 100);
    }

    // The Timestamp column fits the text it is told the rows show; Data keeps the rest.
    void logColumnsFitTheTimestampSample()
    {
        Shown shown(10);
        QHeaderView *header = shown.view.horizontalHeader();
        shown.view.setLogColumns(true);
        shown.view.resize(900, 300);
        const int standard = header->sectionSize(0);
        const QString wide = QStringLiteral("12/28/2000 23:58:58.888 and then some more text");
        shown.view.setTimestampSample(wide);
        const int widened = header->sectionSize(0);
        QCOMPARE(widened, shown.view.fontMetrics().horizontalAdvance(wide) + 12);
        QVERIFY(widened > standard);
        QCOMPARE(header->sectionSize(1), 900 - widened - 20);
        shown.view.setTimestampSample(QString());
        QCOMPARE(header->sectionSize(0), standard);
        QCOMPARE(header->sectionSize(1), 900 - standard - 20);
    }

    // A hidden header gives its room to the rows; a font change gives the rows its height.
    void headerAndFontShapeTheRows()
    {
        Shown shown(100);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        const int withHeader = shown.view.viewport()->height();
        shown.view.horizontalHeader()->hide();
        QTRY_COMPARE(shown.view.viewport()->height(), withHeader + shown.view.horizontalHeader()->sizeHint().height());
        QCOMPARE(shown.view.indexAt(QPoint(10, 1)).row(), 0);
        const int before = shown.view.rowHeight();
        QFont big = shown.view.font();
        big.setPointSizeF(big.pointSizeF() * 3);
        shown.view.setFont(big);
        QVERIFY(shown.view.rowHeight() >= QFontMetrics(big).height());
        QVERIFY(shown.view.rowHeight() > before);
    }
};

QTEST_MAIN(TestLogListView)
#include "tst_loglistview.moc"
