// The bounds a window keeps in the settings: what was placed, as the window could take it.
#include "windowplacement.h"

#include <QWidget>
#include <QtTest>

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Before the window is shown its frame is unknown, and what was asked for is what is kept.
    void placedBoundsAreKeptWithinTheMinimum_data()
    {
        QTest::addColumn<QRect>("placed");
        QTest::addColumn<QRect>("kept");
        QTest::newRow("wide enough") << QRect(10, 20, 900, 400) << QRect(10, 20, 900, 400);
        QTest::newRow("narrower than the minimum") << QRect(10, 20, 300, 400) << QRect(10, 20, 779, 400);
        QTest::newRow("lower than the minimum") << QRect(10, 20, 900, 50) << QRect(10, 20, 900, 100);
    }
    void placedBoundsAreKeptWithinTheMinimum()
    {
        QFETCH(QRect, placed);
        QFETCH(QRect, kept);
        QWidget window;
        window.setMinimumSize(779, 100);
        WindowPlacement placement(window);
        placement.place(placed);
        QCOMPARE(window.size(), kept.size());
        QCOMPARE(placement.outerBoundsForSaving(), kept);
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
