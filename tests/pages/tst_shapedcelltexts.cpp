// The kept cell layouts: made once per cell text and font, never handed out for another text,
// and never more than the capacity.
#include "shapedcelltexts.h"

#include <QtTest>

class TestShapedCellTexts : public QObject
{
    Q_OBJECT

private slots:
    void aLayoutIsMadeOncePerTextAndFont()
    {
        ShapedCellTexts texts;
        QFont font;
        const QString closed = QStringLiteral("a closed row <b>as it is</b>");
        QCOMPARE(texts.layout(7, 1, closed, font).text(), closed);
        QCOMPARE(texts.layout(7, 1, closed, font).text(), closed);
        QCOMPARE(texts.layoutsMade(), 1);
        QCOMPARE(texts.layout(7, 1, closed, font).textFormat(), Qt::PlainText);

        // Another cell, a grown text, another font: each laid out again.
        texts.layout(7, 0, closed, font);
        QCOMPARE(texts.layoutsMade(), 2);
        const QString grown = closed + QStringLiteral(" and more");
        QCOMPARE(texts.layout(7, 1, grown, font).text(), grown);
        QCOMPARE(texts.layoutsMade(), 3);
        QFont bigger = font;
        bigger.setPointSizeF(font.pointSizeF() * 2);
        const QStaticText &inBigger = texts.layout(7, 1, grown, bigger);
        QCOMPARE(texts.layoutsMade(), 4);
        QVERIFY(inBigger.size().width() > QFontMetricsF(font).horizontalAdvance(grown) * 1.5);
        QCOMPARE(texts.size(), 1); // the other font's layouts are gone

        texts.clear();
        QCOMPARE(texts.size(), 0);
        texts.layout(7, 1, grown, bigger);
        QCOMPARE(texts.layoutsMade(), 5);
    }

    // A cell showing what the cell above it shows shares its layout; any other does not.
    void theCellAboveLendsItsLayout()
    {
        ShapedCellTexts texts;
        const QFont font;
        const QString second = QStringLiteral("09:41:07");
        texts.layout(10, 0, second, font);
        QCOMPARE(texts.layout(11, 0, second, font).text(), second);
        QCOMPARE(texts.layout(12, 0, second, font).text(), second);
        QCOMPARE(texts.layoutsMade(), 1);
        const QString next = QStringLiteral("09:41:08");
        QCOMPARE(texts.layout(13, 0, next, font).text(), next);
        QCOMPARE(texts.layout(14, 1, second, font).text(), second); // another column
        QCOMPARE(texts.layout(16, 0, second, font).text(), second); // not the row above
        QCOMPARE(texts.layoutsMade(), 4);
    }

    // Rows far apart are told apart (row and column are both part of the key).
    void cellsAreToldApart_data()
    {
        QTest::addColumn<int>("otherRow");
        QTest::addColumn<int>("otherColumn");
        QTest::newRow("next row") << 1 << 0;
        QTest::newRow("next column") << 0 << 1;
        QTest::newRow("row 2^31 - 1") << std::numeric_limits<int>::max() << 0;
    }
    void cellsAreToldApart()
    {
        QFETCH(int, otherRow);
        QFETCH(int, otherColumn);
        ShapedCellTexts texts;
        const QFont font;
        texts.layout(0, 0, QStringLiteral("first"), font);
        texts.layout(otherRow, otherColumn, QStringLiteral("other"), font);
        QCOMPARE(texts.layout(0, 0, QStringLiteral("first"), font).text(), QStringLiteral("first"));
        QCOMPARE(texts.layout(otherRow, otherColumn, QStringLiteral("other"), font).text(), QStringLiteral("other"));
        QCOMPARE(texts.layoutsMade(), 2);
    }

    // A following list paints ever later rows: the cache stays within its capacity and keeps
    // the rows around the last painted.
    void theRowsAroundThePaintedOnesAreKept()
    {
        ShapedCellTexts texts;
        const QFont font;
        const auto textOf = [](int row) { return QString::number(row); };
        constexpr int rows = 5 * ShapedCellTexts::Capacity;
        for (int row = 0; row < rows; ++row) {
            texts.layout(row, 0, textOf(row), font);
            texts.layout(row, 1, textOf(row), font);
            QVERIFY(texts.size() <= ShapedCellTexts::Capacity);
        }
        const qsizetype made = texts.layoutsMade();
        QCOMPARE(made, 2 * rows);
        for (int row = rows - 50; row < rows; ++row)
            texts.layout(row, 1, textOf(row), font);
        QCOMPARE(texts.layoutsMade(), made);
    }
};

QTEST_MAIN(TestShapedCellTexts)
#include "tst_shapedcelltexts.moc"
