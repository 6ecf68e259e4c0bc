// The button strip on its own: which buttons show at a width, what goes into "»", and that a
// button reached from there acts as a press on it does.
#include "buttonpanel.h"
#include "mousepressbutton.h"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Four buttons 75 wide, 5 apart from x = 8, and one kept 8 from the right edge: all of them
// need 8 + 4 * 80 + 75 + 8 = 411 pixels.
struct Strip
{
    Strip()
    {
        for (int i = 0; i < 4; ++i) {
            // B1 alone of the four is a MousePressButton. entriesPressTheirButtons casts
            // buttons[1] to that type without a check, so the index here and the one there must
            // change together.
            auto *button = i == 1 ? new MousePressButton(u"B%1"_s.arg(i)) : new QPushButton(u"B%1"_s.arg(i));
            panel.addButton(button, QRect(8 + 80 * i, 8, 75, 25));
            buttons.append(button);
        }
        anchored = new MousePressButton(u"Right"_s);
        anchored->resize(75, 25);
        panel.setRightAnchored(anchored);
    }
    ButtonPanel panel;
    QList<QPushButton *> buttons;
    MousePressButton *anchored = nullptr;
};

// popup() returns at once, where exec() would block until the menu closes, so the entries can be
// read while the menu is open. Reading them then also works for a menu that is filled only when it
// is about to show.
QStringList overflowEntries(ButtonPanel &panel)
{
    QMenu *menu = panel.overflowButton()->menu();
    menu->popup(panel.mapToGlobal(QPoint(0, 0)));
    QStringList texts;
    for (const QAction *entry : menu->actions())
        texts.append(entry->text());
    menu->close();
    return texts;
}

} // namespace

// Each test, and each row of a data-driven one, builds its own Strip, so a width or menu left by
// one cannot affect the next.
class TestButtonPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buttonsThatDoNotFitGoIntoTheMenu_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("overflowed");
        QTest::newRow("wide") << 600 << QStringList {};
        QTest::newRow("just wide enough") << 411 << QStringList {};
        // B3 ends at 8 + 3 * 80 + 75 = 323 and the right-hand button needs 5 + 75 + 8 more, which
        // makes 411; at 410 the last button has to give way.
        QTest::newRow("one pixel short") << 410 << QStringList { u"B3"_s };
        QTest::newRow("room for two and \u00BB") << 300 << QStringList { u"B2"_s, u"B3"_s };
        // The right-hand button starts at 201 - 8 - 75 = 118 and B0 ends at 83, so 35 pixels are
        // left for "»" and its gaps.
        QTest::newRow("narrowest") << 201 << QStringList { u"B1"_s, u"B2"_s, u"B3"_s };
    }
    void buttonsThatDoNotFitGoIntoTheMenu()
    {
        QFETCH(int, width);
        QFETCH(QStringList, overflowed);
        Strip strip;
        QCOMPARE(strip.panel.widthWithoutOverflow(), 411);
        QCOMPARE(strip.panel.narrowestWidth(), 201);
        strip.panel.resize(width, 41);
        strip.panel.show();
        QList<QRect> shown;
        // The search also finds "»" and the right-hand button, so the checks below cover them
        // along with the four.
        for (const QAbstractButton *button : strip.panel.findChildren<QAbstractButton *>())
            if (!button->isHidden())
                shown.append(button->geometry());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QVERIFY(strip.panel.rect().contains(shown[i]));
            for (qsizetype j = i + 1; j < shown.size(); ++j)
                QVERIFY(!shown[i].intersects(shown[j]));
        }
        // QRect::right() is left + width - 1, hence the + 1. At width 600 the button starts at
        // 517, right() is 591, and 591 + 1 + 8 gives 600.
        QCOMPARE(strip.anchored->geometry().right() + 1 + ButtonPanel::RightMargin, width);
        QCOMPARE(strip.panel.overflowButton()->isVisible(), !overflowed.isEmpty());
        if (!overflowed.isEmpty())
            QCOMPARE(overflowEntries(strip.panel), overflowed);
        // Wide again, everything is back at its place.
        strip.panel.resize(600, 41);
        QVERIFY(strip.panel.overflowed().isEmpty());
        QVERIFY(!strip.panel.overflowButton()->isVisible());
        QCOMPARE(strip.buttons.constLast()->geometry(), QRect(8 + 240, 8, 75, 25));
    }

    // Tab goes left to right through the buttons shown, "»" before the right-hand one.
    void tabOrderFollowsThePlaces()
    {
        Strip strip;
        strip.panel.resize(300, 41);
        strip.panel.show();
        QStringList order;
        QWidget *widget = strip.buttons.constFirst();
        // The focus chain is a ring, so the walk ends when it is back at B0. The test comes after
        // the body because the walk starts on that same widget.
        do {
            // Hidden buttons stay in the chain and are skipped here. Whatever passes must be a
            // button, since the result of the cast is used unchecked.
            if (widget->isVisible() && widget->focusPolicy() & Qt::TabFocus)
                order.append(qobject_cast<QAbstractButton *>(widget)->text());
            widget = widget->nextInFocusChain();
        } while (widget != strip.buttons.constFirst());
        QCOMPARE(order, (QStringList { u"B0"_s, u"B1"_s, u"\u00BB"_s, u"Right"_s }));
    }

    // An entry of "»" presses its button: a click, or a press for a button acting on one.
    void entriesPressTheirButtons()
    {
        Strip strip;
        strip.panel.resize(201, 41);
        strip.panel.show();
        QSignalSpy pressed(static_cast<MousePressButton *>(strip.buttons[1]), &MousePressButton::mousePressed);
        QSignalSpy clicked(strip.buttons[3], &QPushButton::clicked);
        QMenu *menu = strip.panel.overflowButton()->menu();
        menu->popup(strip.panel.mapToGlobal(QPoint(0, 0)));
        const QList<QAction *> entries = menu->actions();
        // At width 201 the entries are B1, B2 and B3, so index 0 is the button acting on a press
        // and index 2 the one acting on a click.
        QCOMPARE(entries.size(), 3);
        entries[0]->trigger();
        entries[2]->trigger();
        menu->close();
        // QTRY_COMPARE runs the event loop while it waits, so a press delivered only after the
        // menu has closed still counts.
        QTRY_COMPARE(pressed.size(), 1);
        QTRY_COMPARE(clicked.size(), 1);
        QCOMPARE(pressed.constFirst().constFirst().value<Qt::MouseButton>(), Qt::LeftButton);
    }
};

QTEST_MAIN(TestButtonPanel)
#include "tst_buttonpanel.moc"
