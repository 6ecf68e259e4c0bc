// The window's outer bounds from the settings file: any 32-bit values give a rectangle a
// desktop can show, computed without overflow, and a window out of reach comes back onto the
// primary screen.
#include "windowbounds.h"

#include <QtTest>

#include <array>
#include <limits>

using Stored = std::array<qint32, 4>;

// Two static functions are checked against tables: fromSettings turns four stored numbers into a
// rectangle, and ontoScreens moves a rectangle the user couldn't reach. Screens are passed in as
// plain rectangles, so each row is pure arithmetic and gives the same result on any machine.
class TestWindowBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromSettings_data()
    {
        // Left, top, width and height as the file holds them: QRect itself would overflow.
        QTest::addColumn<Stored>("stored");
        QTest::addColumn<QRect>("desktop");
        QTest::addColumn<QRect>("placed");
        constexpr int max = std::numeric_limits<qint32>::max();
        constexpr int min = std::numeric_limits<qint32>::min();
        const QRect fullHd(0, 0, 1920, 1080);

        QTest::newRow("ordinary bounds are kept")
            << Stored { 191, 107, 867, 638 } << fullHd << QRect(191, 107, 867, 638);
        // The bottom edge would be at 900 + 638 = 1538, well below 1080. fromSettings has to leave
        // this alone, as reachability is ontoScreens' concern.
        QTest::newRow("partly off the desktop is kept")
            << Stored { -100, 900, 867, 638 } << fullHd << QRect(-100, 900, 867, 638);
        // The size comes down to the desktop's 1920x1080, and the position stops at the desktop's
        // far edges, 1920 and 1080. Adding a width to a left of max before limiting either would
        // overflow.
        QTest::newRow("32-bit limits everywhere")
            << Stored { max, max, max, max } << fullHd << QRect(1920, 1080, 1920, 1080);
        // A negative size becomes 0. The lowest position allowed is one window size before the
        // desktop's edge, here 0 - 0 = 0.
        QTest::newRow("lowest values") << Stored { min, min, min, min } << fullHd << QRect(0, 0, 0, 0);
        QTest::newRow("huge size, no larger than the desktop")
            << Stored { 0, 0, 40000, 40000 } << fullHd << QRect(0, 0, 1920, 1080);
        // The limit uses the window's own size: 0 - 800 = -800 and 0 - 600 = -600.
        QTest::newRow("far left and above: one window size off at most")
            << Stored { -50000, -50000, 800, 600 } << fullHd << QRect(-800, -600, 800, 600);
        // The size limit is the larger of desktop and default in each direction: max(800, 867) =
        // 867 and max(600, 638) = 638.
        QTest::newRow("a small screen keeps the default size")
            << Stored { 0, 0, 867, 638 } << QRect(0, 0, 800, 600) << QRect(0, 0, 867, 638);
        QTest::newRow("a small screen limits what is larger than the default")
            << Stored { 0, 0, 5000, 5000 } << QRect(0, 0, 800, 600) << QRect(0, 0, 867, 638);
        QTest::newRow("a second screen left of the first")
            << Stored { -1500, 100, 867, 638 } << QRect(-1920, 0, 3840, 1080) << QRect(-1500, 100, 867, 638);
        // An empty desktop gives no edges to measure from, so the position is held within -32767
        // to 32767 and the default size passes unchanged.
        QTest::newRow("no screen: only the coordinate range")
            << Stored { max, min, 867, 638 } << QRect() << QRect(32767, -32767, 867, 638);
    }

    void fromSettings()
    {
        // The alias is needed here: the comma in std::array<qint32, 4> would split the macro's
        // arguments.
        QFETCH(Stored, stored);
        QFETCH(QRect, desktop);
        QFETCH(QRect, placed);
        QCOMPARE(
            WindowBounds::fromSettings(stored[0], stored[1], stored[2], stored[3], desktop, QSize(867, 638)), placed);
    }

    void ontoScreens_data()
    {
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<QList<QRect>>("areas"); // the first is the primary screen's
        QTest::addColumn<QRect>("placed");
        // Available areas: the task bar takes the bottom 40 pixels.
        const QRect primary(0, 0, 1920, 1040);
        const QRect right(1920, 0, 1280, 984);

        QTest::newRow("fully on") << QRect(191, 107, 867, 638) << QList { primary } << QRect(191, 107, 867, 638);
        QTest::newRow("partly on, enough visible")
            << QRect(1500, 700, 867, 638) << QList { primary } << QRect(1500, 700, 867, 638);
        // The smallest visible part that still counts as reachable: -767 + 867 = 100 wide and 1040
        // - 990 = 50 high.
        QTest::newRow("just 100x50 visible")
            << QRect(-767, 990, 867, 638) << QList { primary } << QRect(-767, 990, 867, 638);
        // Visible are 1920 - 1835 = 85 by 1040 - 997 = 43, too little. The window moves until it
        // just fits: 1920 - 867 = 1053 and 1040 - 638 = 402.
        QTest::newRow("85x43 visible, moved the least distance")
            << QRect(1835, 997, 867, 638) << QList { primary } << QRect(1053, 402, 867, 638);
        QTest::newRow("100 wide but under the task bar")
            << QRect(500, 1030, 867, 638) << QList { primary } << QRect(500, 402, 867, 638);
        QTest::newRow("off every screen, above and left")
            << QRect(-5000, -3000, 867, 638) << QList { primary, right } << QRect(0, 0, 867, 638);
        // Only the direction that is out of range changes: 3300 becomes 1053, while 200 stays
        // because 200 + 638 = 838 is above 1040.
        QTest::newRow("on a screen that is gone")
            << QRect(3300, 200, 867, 638) << QList { primary } << QRect(1053, 200, 867, 638);
        // The primary screen shows 1920 - 1500 = 420 columns and the second the other 447, so the
        // window stays across both.
        QTest::newRow("across the seam of two screens")
            << QRect(1500, 300, 867, 638) << QList { primary, right } << QRect(1500, 300, 867, 638);
        QTest::newRow("on the second screen only")
            << QRect(2500, 100, 867, 638) << QList { primary, right } << QRect(2500, 100, 867, 638);
        QTest::newRow("a second screen left of the primary")
            << QRect(-1000, 100, 867, 638) << QList { primary, QRect(-1280, 0, 1280, 1024) }
            << QRect(-1000, 100, 867, 638);
        // Only a window that has to be moved is cut to the primary area; the next row, just as big
        // but reachable, keeps its size.
        QTest::newRow("bigger than the primary screen, off it")
            << QRect(-4000, 50, 2500, 1500) << QList { primary } << QRect(0, 0, 1920, 1040);
        QTest::newRow("bigger than the primary screen, reachable")
            << QRect(-100, -100, 2500, 1500) << QList { primary } << QRect(-100, -100, 2500, 1500);
        // The area's bottom edge is 30 + 1050 = 1080, so the top becomes 1080 - 638 = 442. Leaving
        // out the area's own top would give 412.
        QTest::newRow("primary area not at the origin")
            << QRect(-900, 5000, 867, 638) << QList { QRect(0, 30, 1920, 1050) } << QRect(0, 442, 867, 638);
        QTest::newRow("no screens: left alone")
            << QRect(-5000, -3000, 867, 638) << QList<QRect> {} << QRect(-5000, -3000, 867, 638);
    }

    void ontoScreens()
    {
        QFETCH(QRect, bounds);
        QFETCH(QList<QRect>, areas);
        QFETCH(QRect, placed);
        // value(0) yields a null QRect for an empty list, so the row without screens can run
        // through the same call.
        QCOMPARE(WindowBounds::ontoScreens(bounds, areas, areas.value(0)), placed);
    }
};

QTEST_GUILESS_MAIN(TestWindowBounds)
#include "tst_windowbounds.moc"
