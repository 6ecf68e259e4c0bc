// The list's scroll bar keeps its last drawing while a stream moves its range and value
// without moving the handle; what it shows must always be what a plain bar would show.
#include "steadyscrollbar.h"

#include <QTest>

namespace {

// A plain bar as it looks painted over the window's colour.
QImage plainLook(QScrollBar &plain)
{
    QImage image(plain.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(plain.palette().window().color());
    plain.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QImage shownLook(SteadyScrollBar &steady)
{
    return steady.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class TestSteadyScrollBar : public QObject
{
    Q_OBJECT

private slots:
    void followingAStream_data();
    void followingAStream();
};

void TestSteadyScrollBar::followingAStream_data()
{
    QTest::addColumn<int>("startMaximum");
    QTest::addColumn<int>("rowsPerStep");
    QTest::addColumn<bool>("handleMoves");

    // A long log: the handle is at its least length at the bottom whatever is added.
    QTest::newRow("long log") << 1'000'000 << 7 << false;
    // A short one: every step shrinks the handle, and each is drawn.
    QTest::newRow("short log") << 5 << 3 << true;
}

void TestSteadyScrollBar::followingAStream()
{
    QFETCH(int, startMaximum);
    QFETCH(int, rowsPerStep);
    QFETCH(bool, handleMoves);

    QWidget window;
    SteadyScrollBar steady(Qt::Vertical, &window);
    QScrollBar plain(Qt::Vertical, &window);
    for (QScrollBar *bar : { static_cast<QScrollBar *>(&steady), &plain }) {
        bar->setPageStep(30);
        bar->setRange(0, startMaximum);
        bar->setValue(startMaximum);
        bar->resize(16, 400);
    }
    // Away from the pointer, which a hovered bar would show.
    steady.move(20, 10);
    plain.move(40, 10);
    window.resize(60, 420);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    steady.repaint();
    const int drawnAtStart = steady.styleDrawings();

    for (int step = 1; step <= 20; ++step) {
        for (QScrollBar *bar : { static_cast<QScrollBar *>(&steady), &plain }) {
            bar->setRange(0, startMaximum + step * rowsPerStep);
            bar->setValue(bar->maximum());
        }
        steady.repaint();
        QCOMPARE(shownLook(steady), plainLook(plain));
    }
    if (handleMoves)
        QVERIFY(steady.styleDrawings() - drawnAtStart >= 20);
    else
        QCOMPARE(steady.styleDrawings(), drawnAtStart);

    // Scrolled back by the program: the handle moves and the bar shows it.
    for (QScrollBar *bar : { static_cast<QScrollBar *>(&steady), &plain })
        bar->setValue(bar->maximum() / 2);
    steady.repaint();
    QCOMPARE(shownLook(steady), plainLook(plain));
}

QTEST_MAIN(TestSteadyScrollBar)
#include "tst_steadyscrollbar.moc"
