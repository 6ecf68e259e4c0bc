/*
 * Places buttons at fixed positions, keeps one at the right edge, and swaps those that do not fit
 * for a menu. Adding a button, anchoring one and resizing the panel all lead to arrange(), which
 * works from the stored places and the current width. The hidden state it sets on the buttons is
 * the only record of what overflowed: overflowed() reads it back, and the menu is rebuilt from
 * that at each opening.
 */
#include "buttonpanel.h"

#include "fixedtexts.h"
#include "mousepressbutton.h"

#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <limits>

namespace {

constexpr int OverflowWidth = 25;

} // namespace

ButtonPanel::ButtonPanel(QWidget *parent)
    : QWidget(parent)
    , m_overflowButton(new QToolButton(this))
    , m_overflowMenu(new QMenu(m_overflowButton))
{
    m_overflowButton->setObjectName(QStringLiteral("overflowButton"));
    m_overflowButton->setText(FixedText::Window::overflowButton.toString());
    m_overflowButton->setToolTip(FixedText::Window::overflowToolTip.toString());
    m_overflowButton->setAccessibleName(FixedText::Window::overflowToolTip.toString());
    m_overflowButton->setFocusPolicy(Qt::StrongFocus);
    m_overflowButton->setPopupMode(QToolButton::InstantPopup);
    m_overflowButton->setMenu(m_overflowMenu);
    m_overflowButton->hide();
    m_overflowMenu->setObjectName(QStringLiteral("overflowMenu"));
    connect(m_overflowMenu, &QMenu::aboutToShow, this, &ButtonPanel::fillOverflowMenu);
}

void ButtonPanel::addButton(QPushButton *button, const QRect &place)
{
    button->setParent(this);
    button->setGeometry(place);
    if (!m_places.isEmpty())
        setTabOrder(m_places.constLast().button, button);
    m_places.append({ button, place });
    arrange();
}

void ButtonPanel::setRightAnchored(QPushButton *button)
{
    m_rightAnchored = button;
    button->setParent(this);
    if (!m_places.isEmpty())
        setTabOrder(m_places.constLast().button, m_overflowButton);
    setTabOrder(m_overflowButton, button);
    arrange();
}

int ButtonPanel::gap() const
{
    // right() is the last pixel inside a rectangle, hence the - 1: places covering x 8..47 and
    // 52..87 give 52 - 47 - 1 = 4. With fewer than two places the result is 0, so the starting
    // maximum never reaches the callers' sums.
    int smallest = std::numeric_limits<int>::max();
    for (qsizetype i = 1; i < m_places.size(); ++i)
        smallest = std::min(smallest, m_places[i].place.left() - m_places[i - 1].place.right() - 1);
    return m_places.size() > 1 ? smallest : 0;
}

int ButtonPanel::widthWithoutOverflow() const
{
    int right = 0;
    for (const Place &place : m_places)
        right = std::max(right, place.place.right() + 1);
    // With those places and an 80 wide anchored button: 88 + 4 + 80 + 8 = 180.
    return right + gap() + (m_rightAnchored ? m_rightAnchored->width() : 0) + RightMargin;
}

int ButtonPanel::narrowestWidth() const
{
    const int first = m_places.isEmpty() ? 0 : m_places.constFirst().place.right() + 1;
    return first + gap() + OverflowWidth + gap() + (m_rightAnchored ? m_rightAnchored->width() : 0) + RightMargin;
}

QList<QPushButton *> ButtonPanel::overflowed() const
{
    QList<QPushButton *> hidden;
    for (const Place &place : m_places)
        if (place.button->isHidden())
            hidden.append(place.button);
    return hidden;
}

void ButtonPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void ButtonPanel::arrange()
{
    // Without an anchored button there is no right limit to measure against, so nothing is moved
    // or hidden yet.
    if (!m_rightAnchored)
        return;
    m_rightAnchored->move(width() - RightMargin - m_rightAnchored->width(), m_rightAnchored->y());
    const bool allFit = width() >= widthWithoutOverflow();
    // Continuing the example, width 180 gives 92 - 4 = 88 and both buttons fit. At 179 the
    // overflow button stands at 62, the limit drops to 58, and only the first button (right edge
    // 47) stays.
    int limit = m_rightAnchored->x() - gap();
    if (!allFit) {
        const QRect anchored = m_rightAnchored->geometry();
        m_overflowButton->setGeometry(
            anchored.left() - gap() - OverflowWidth, anchored.top(), OverflowWidth, anchored.height());
        limit = m_overflowButton->x() - gap();
    }
    m_overflowButton->setVisible(!allFit);
    // Hidden from the first one that does not fit: the order stays the order of the places.
    bool fits = true;
    for (const Place &place : std::as_const(m_places)) {
        fits = fits && place.place.right() < limit;
        // Also brings back a button that pressHidden() moved.
        place.button->setGeometry(place.place);
        place.button->setVisible(fits);
    }
}

void ButtonPanel::fillOverflowMenu()
{
    m_overflowMenu->clear();
    for (QPushButton *button : overflowed()) {
        QAction *entry = m_overflowMenu->addAction(button->icon(), button->text());
        entry->setToolTip(button->toolTip());
        entry->setEnabled(button->isEnabled());
        // The button as context drops the connection if the button is destroyed.
        connect(entry, &QAction::triggered, button, [this, button] { pressHidden(button); });
    }
}

void ButtonPanel::pressHidden(QPushButton *button)
{
    // After the overflow menu has closed: a button that opens a menu of its own opens it
    // below "»", where the button now stands in.
    QTimer::singleShot(0, button, [this, button] {
        if (auto *pressable = qobject_cast<MousePressButton *>(button)) {
            pressable->move(m_overflowButton->pos());
            pressable->press(Qt::LeftButton, QPoint(0, m_overflowButton->height()));
        } else {
            button->click();
        }
    });
}
