// The log list works out rows from arithmetic on the row count and one row height; these
// check that arithmetic where a user meets it: keys, clicks, scrolling, and rows added.
#include "loglistview.h"
#include "rowmodel.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QPaintEngine>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QWheelEvent>
#include <QtTest>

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

// A log of long rows as a Binary capture shows them, each with printable text among the bytes.
std::unique_ptr<QStandardItemModel> longRowsOf(int rows, int chars)
{
    auto model = std::make_unique<QStandardItemModel>(rows, 2);
    for (int row = 0; row < rows; ++row) {
        QString text;
        for (int i = 0; text.size() < chars; ++i)
            text += i % 3 == 0 ? QStringLiteral("AV Wave. ")
                               : QStringLiteral("[%1]").arg((row * 7 + i) % 256, 2, 16, QLatin1Char('0')).toUpper();
        text.truncate(chars);
        model->setItem(row, 0, new QStandardItem(QStringLiteral("stamp %1").arg(row)));
        model->setItem(row, 1, new QStandardItem(text));
    }
    return model;
}

// The list's rows as the list's own delegate paints them, and as QStyledItemDelegate does.
struct Paintings
{
    QImage own;
    QImage styled;
};
Paintings paintedBothWays(LogListView &view)
{
    Paintings paintings;
    paintings.own = view.viewport()->grab().toImage();
    QStyledItemDelegate styled;
    QAbstractItemDelegate *own = view.itemDelegate();
    view.setItemDelegate(&styled);
    paintings.styled = view.viewport()->grab().toImage();
    view.setItemDelegate(own);
    return paintings;
}

// Counts the characters of the text a widget draws, wherever the drawing goes through (the
// style or a painter of its own).
class DrawnTextCounter : public QPaintDevice
{
public:
    qsizetype characters() const { return m_engine.characters; }
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmWidthMM:
        case PdmHeightMM:
            return 2000 * 254 / 960;
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        Engine()
            : QPaintEngine(AllFeatures)
        { }
        qsizetype characters = 0;
        bool begin(QPaintDevice * /*device*/) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState & /*state*/) override { }
        void drawTextItem(const QPointF & /*position*/, const QTextItem &item) override
        {
            characters += item.text().size();
        }
        void drawPixmap(const QRectF & /*target*/, const QPixmap & /*pixmap*/, const QRectF & /*source*/) override { }
        void drawImage(const QRectF & /*target*/, const QImage & /*image*/, const QRectF & /*source*/,
            Qt::ImageConversionFlags /*flags*/) override
        { }
        void drawPath(const QPainterPath & /*path*/) override { }
        void drawPolygon(const QPointF * /*points*/, int /*count*/, PolygonDrawMode /*mode*/) override { }
        void drawRects(const QRectF * /*rects*/, int /*count*/) override { }
        void drawLines(const QLineF * /*lines*/, int /*count*/) override { }
        Type type() const override { return User; }
    };
    mutable Engine m_engine;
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

    // The current log's list follows new rows until the user looks elsewhere: then it holds
    // still, so nothing moves under the pointer, and counts the rows that arrived since.
    // Taking focus moves nothing and holds nothing.
    void followsUntilTheUserLooksAway_data()
    {
        QTest::addColumn<QString>("look");
        QTest::addColumn<bool>("holds");
        QTest::addRow("nothing") << QStringLiteral("nothing") << false;
        QTest::addRow("focus") << QStringLiteral("focus") << false;
        QTest::addRow("scroll bar dragged back") << QStringLiteral("drag") << true;
        QTest::addRow("wheel up") << QStringLiteral("wheel") << true;
        QTest::addRow("press on a row") << QStringLiteral("press") << true;
        QTest::addRow("key up, no current row") << QStringLiteral("up") << true;
        QTest::addRow("select all") << QStringLiteral("selectAll") << true;
    }
    void followsUntilTheUserLooksAway()
    {
        QFETCH(QString, look);
        QFETCH(bool, holds);
        Shown shown(300);
        shown.view.setFollowsNewRows(true);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        shown.view.followNewRows();
        QScrollBar *bar = shown.view.verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());

        const QPoint onARow(50, shown.view.rowHeight() * 2 + 1);
        if (look == QLatin1String("focus")) {
            // Qt makes a row current when a list without one takes focus.
            shown.view.clearFocus();
            shown.view.selectionModel()->clearCurrentIndex();
            shown.view.activateWindow();
            shown.view.setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(shown.view.hasFocus());
            QVERIFY(shown.view.currentIndex().isValid());
        } else if (look == QLatin1String("drag")) {
            bar->setValue(bar->maximum() - 40);
        } else if (look == QLatin1String("wheel")) {
            QWheelEvent wheel(onARow, shown.view.viewport()->mapToGlobal(onARow), {}, QPoint(0, 120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(shown.view.viewport(), &wheel);
            QVERIFY(bar->value() < bar->maximum());
        } else if (look == QLatin1String("press")) {
            QTest::mouseClick(shown.view.viewport(), Qt::LeftButton, {}, onARow);
        } else if (look == QLatin1String("up")) {
            // Without a current row the key starts from the rows in view: no jump to the top.
            shown.view.selectionModel()->clearCurrentIndex();
            QTest::keyClick(&shown.view, Qt::Key_Up);
            QCOMPARE(shown.view.currentIndex().row(), 300 - shown.wholeRows());
        } else if (look == QLatin1String("selectAll")) {
            shown.view.selectAll();
        }
        const int first = shown.firstShown();
        const QModelIndex pressed = shown.view.indexAt(onARow);

        shown.model->insertRows(shown.model->rowCount(), 3);
        shown.model->insertRows(shown.model->rowCount(), 3);

        auto *indicator = shown.view.findChild<QAbstractButton *>(QStringLiteral("newRowsIndicator"));
        QVERIFY(indicator);
        QCOMPARE(shown.view.isHoldingStill(), holds);
        if (holds) {
            QCOMPARE(shown.firstShown(), first);
            QCOMPARE(shown.view.indexAt(onARow), pressed);
            QCOMPARE(shown.view.rowsAddedWhileHolding(), 6);
            QVERIFY(indicator->isVisible());
            QCOMPARE(indicator->text(), QStringLiteral("6 new rows"));
        } else {
            QCOMPARE(bar->value(), bar->maximum());
            QCOMPARE(shown.firstShown(), 306 - shown.wholeRows());
            QVERIFY(!indicator->isVisible());
        }
    }

    // Back at the end, the list follows again; a list that does not follow never moves.
    void theWayBackFollowsAgain_data()
    {
        QTest::addColumn<QString>("back");
        QTest::addRow("End") << QStringLiteral("end");
        QTest::addRow("Ctrl+End") << QStringLiteral("ctrlEnd");
        QTest::addRow("scrolled to the bottom") << QStringLiteral("bottom");
        QTest::addRow("the indicator") << QStringLiteral("indicator");
        QTest::addRow("log cleared") << QStringLiteral("cleared");
        QTest::addRow("not following") << QStringLiteral("none");
    }
    void theWayBackFollowsAgain()
    {
        QFETCH(QString, back);
        const bool follows = back != QLatin1String("none");
        Shown shown(300);
        shown.view.setFollowsNewRows(follows);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        QScrollBar *bar = shown.view.verticalScrollBar();
        bar->setValue(bar->maximum() - 40);
        const int held = bar->value();
        shown.model->insertRows(shown.model->rowCount(), 1);
        QCOMPARE(bar->value(), held);
        QCOMPARE(shown.view.isHoldingStill(), follows);
        auto *indicator = shown.view.findChild<QAbstractButton *>(QStringLiteral("newRowsIndicator"));
        QCOMPARE(indicator->isVisible(), follows);
        if (follows)
            QCOMPARE(indicator->text(), QStringLiteral("1 new row"));

        if (back == QLatin1String("end")) {
            QTest::keyClick(&shown.view, Qt::Key_End);
        } else if (back == QLatin1String("ctrlEnd")) {
            QTest::keyClick(&shown.view, Qt::Key_End, Qt::ControlModifier);
        } else if (back == QLatin1String("bottom")) {
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
        } else if (back == QLatin1String("indicator")) {
            QTest::mouseClick(indicator, Qt::LeftButton);
        } else if (back == QLatin1String("cleared")) {
            shown.model->clear();
            shown.model->setColumnCount(2);
        }
        shown.model->insertRows(shown.model->rowCount(), 300);
        if (!follows) {
            QCOMPARE(bar->value(), held);
            return;
        }
        QVERIFY(!shown.view.isHoldingStill());
        QVERIFY(!indicator->isVisible());
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(shown.firstShown(), shown.model->rowCount() - shown.wholeRows());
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

    // A row wider than the list widens Data, so the list scrolls sideways to its end; a
    // growing row widens it as it grows, and a cleared log gives the width back.
    void longRowsWidenTheDataColumn()
    {
        RowModel rows;
        LogListView view;
        view.setModel(&rows);
        view.setLogColumns(true);
        view.resize(500, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QHeaderView *header = view.horizontalHeader();
        const int fitted = header->sectionSize(1);
        const QDateTime stamp(QDate(2026, 12, 15), QTime(12, 0));
        rows.appendRow(stamp);
        rows.appendLiterals("short");
        rows.publish();
        QCOMPARE(header->sectionSize(1), fitted);

        rows.appendRow(stamp);
        rows.appendLiterals(QByteArray(300, 'x'));
        rows.publish();
        const int wide = view.fontMetrics().horizontalAdvance(QString(300, u'x'));
        QVERIFY2(header->sectionSize(1) >= wide, qPrintable(QString::number(header->sectionSize(1))));
        rows.appendLiterals(QByteArray(300, 'y'));
        rows.publish();
        QVERIFY(header->sectionSize(1) >= wide + view.fontMetrics().horizontalAdvance(QString(300, u'y')));
        QScrollBar *across = view.horizontalScrollBar();
        QVERIFY(across->maximum() > 0);
        across->setValue(across->maximum());
        const QRect lastRow = view.visualRect(rows.index(1, 1));
        QVERIFY(lastRow.right() <= view.viewport()->width() + view.fontMetrics().averageCharWidth() * 2);

        rows.clear();
        QCOMPARE(header->sectionSize(1), fitted);
        QCOMPARE(across->maximum(), 0);
    }

    // A long row's cell is painted exactly as the whole text would paint it, wherever the
    // list is scrolled to and however wide the column is.
    void longCellsLookAsWhole_data()
    {
        QTest::addColumn<int>("dataWidth");
        QTest::addColumn<int>("scrolledBy");
        QTest::newRow("text fits the column") << 20000 << 0;
        QTest::newRow("scrolled along") << 20000 << 1500;
        QTest::newRow("text elided off screen") << 3000 << 0;
        QTest::newRow("column end in view") << 3000 << 2800;
    }
    void longCellsLookAsWhole()
    {
        QFETCH(int, dataWidth);
        QFETCH(int, scrolledBy);
        Shown shown(0);
        const auto model = longRowsOf(30, 1024);
        shown.view.setModel(model.get());
        shown.view.horizontalHeader()->resizeSection(0, 120);
        shown.view.horizontalHeader()->resizeSection(1, dataWidth);
        shown.view.horizontalScrollBar()->setValue(scrolledBy);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        const Paintings paintings = paintedBothWays(shown.view);
        QVERIFY(!paintings.own.isNull());
        QCOMPARE(paintings.own, paintings.styled);
    }

    // ... while only the part of the text that can be seen is laid out.
    void longCellsAreLaidOutAsFarAsShown()
    {
        Shown shown(0);
        const auto model = longRowsOf(30, 1024);
        shown.view.setModel(model.get());
        shown.view.horizontalHeader()->resizeSection(1, 20000);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        DrawnTextCounter drawn;
        shown.view.viewport()->render(&drawn);
        const qsizetype visibleChars
            = shown.view.viewport()->width() / shown.view.fontMetrics().horizontalAdvance(u'.');
        const qsizetype rowsDrawn = shown.wholeRows() + 1;
        const qsizetype stamp = QStringLiteral("stamp 00").size();
        QVERIFY(drawn.characters() > rowsDrawn * visibleChars / 4);
        QVERIFY2(drawn.characters() <= rowsDrawn * (2 * visibleChars + 64 + stamp),
            qPrintable(QString::number(drawn.characters())));
    }

    // Cells the list paints itself look exactly as the style paints them, in every state a
    // cell can be in.
    void cellsLookAsTheStylePaintsThem_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("plain") << QStringLiteral("plain");
        QTest::newRow("selected") << QStringLiteral("selected");
        QTest::newRow("selected, window inactive") << QStringLiteral("inactive");
        QTest::newRow("text colour of the settings") << QStringLiteral("colour");
        QTest::newRow("timestamp cut by its column") << QStringLiteral("narrow");
        QTest::newRow("list disabled") << QStringLiteral("disabled");
    }
    void cellsLookAsTheStylePaintsThem()
    {
        QFETCH(QString, state);
        Shown shown(40);
        QWidget other;
        if (state == u"colour" || state == u"inactive") {
            QPalette palette = shown.view.palette();
            palette.setColor(QPalette::Text, QColor(0x80, 0x00, 0x40));
            palette.setColor(QPalette::Inactive, QPalette::Text, QColor(0x00, 0x60, 0x20));
            palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0x20, 0x20, 0xA0));
            shown.view.setPalette(palette);
        }
        if (state == u"narrow")
            shown.view.horizontalHeader()->resizeSection(0, 30);
        if (state == u"selected" || state == u"inactive")
            shown.view.selectionModel()->select(
                QItemSelection(shown.model->index(2, 0), shown.model->index(6, 1)), QItemSelectionModel::Select);
        if (state == u"disabled")
            shown.view.setEnabled(false);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        if (state == u"inactive") {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            QVERIFY(!shown.view.isActiveWindow());
        }
        const Paintings paintings = paintedBothWays(shown.view);
        QVERIFY(!paintings.own.isNull());
        QCOMPARE(paintings.own, paintings.styled);
    }

    // A cell about as wide as its text (a Timestamp column sized for its texts) looks as the
    // style paints it, whole or with an ellipsis, at every width around the text's.
    void cellsAboutAsWideAsTheirTextLookAsTheStylePaintsThem_data()
    {
        QTest::addColumn<int>("slack");
        for (int slack = -6; slack <= 8; ++slack)
            QTest::addRow("%d px", slack) << slack;
    }
    void cellsAboutAsWideAsTheirTextLookAsTheStylePaintsThem()
    {
        QFETCH(int, slack);
        Shown shown(40);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        const QStyle *style = shown.view.style();
        const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &shown.view) + 1);
        // The texts "stamp 10" to "stamp 39" differ in width by a few pixels.
        const int textWidth = shown.view.fontMetrics().horizontalAdvance(QStringLiteral("stamp 25"));
        shown.view.horizontalHeader()->resizeSection(0, textWidth + margins + slack);
        shown.view.verticalScrollBar()->setValue(10);
        const Paintings paintings = paintedBothWays(shown.view);
        QVERIFY(!paintings.own.isNull());
        QCOMPARE(paintings.own, paintings.styled);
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
