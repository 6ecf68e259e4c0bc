// The window's outer bounds from the settings file: any 32-bit values give a rectangle a
// desktop can show, computed without overflow.
#include "windowbounds.h"

#include <QtTest>

#include <array>
#include <limits>

using Stored = std::array<qint32, 4>;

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
        QTest::newRow("partly off the desktop is kept")
            << Stored { -100, 900, 867, 638 } << fullHd << QRect(-100, 900, 867, 638);
        QTest::newRow("32-bit limits everywhere")
            << Stored { max, max, max, max } << fullHd << QRect(1920, 1080, 1920, 1080);
        QTest::newRow("lowest values") << Stored { min, min, min, min } << fullHd << QRect(0, 0, 0, 0);
        QTest::newRow("huge size, no larger than the desktop")
            << Stored { 0, 0, 40000, 40000 } << fullHd << QRect(0, 0, 1920, 1080);
        QTest::newRow("far left and above: one window size off at most")
            << Stored { -50000, -50000, 800, 600 } << fullHd << QRect(-800, -600, 800, 600);
        QTest::newRow("a small screen keeps the default size")
            << Stored { 0, 0, 867, 638 } << QRect(0, 0, 800, 600) << QRect(0, 0, 867, 638);
        QTest::newRow("a small screen limits what is larger than the default")
            << Stored { 0, 0, 5000, 5000 } << QRect(0, 0, 800, 600) << QRect(0, 0, 867, 638);
        QTest::newRow("a second screen left of the first")
            << Stored { -1500, 100, 867, 638 } << QRect(-1920, 0, 3840, 1080) << QRect(-1500, 100, 867, 638);
        QTest::newRow("no screen: only the coordinate range")
            << Stored { max, min, 867, 638 } << QRect() << QRect(32767, -32767, 867, 638);
    }

    void fromSettings()
    {
        QFETCH(Stored, stored);
        QFETCH(QRect, desktop);
        QFETCH(QRect, placed);
        QCOMPARE(
            WindowBounds::fromSettings(stored[0], stored[1], stored[2], stored[3], desktop, QSize(867, 638)), placed);
    }
};

QTEST_GUILESS_MAIN(TestWindowBounds)
#include "tst_windowbounds.moc"
