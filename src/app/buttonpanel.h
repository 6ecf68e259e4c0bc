#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

class QMenu;
class QPushButton;
class QToolButton;

// The strip of buttons above the pages. The buttons sit at fixed places from the left, one
// keeps to the right edge ("Time Sync"). On a panel too narrow for all of them the ones on
// the right that no longer fit are hidden and offered, in their order, in the menu of a "»"
// button before the right-hand one; nothing ever overlaps. Keys bound to the window still
// reach the hidden buttons, and the Tab order is the order of the places.
class ButtonPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int RightMargin = 8;

    explicit ButtonPanel(QWidget *parent = nullptr);

    // Buttons are added left to right; `place` is the button's place on a wide enough panel.
    void addButton(QPushButton *button, const QRect &place);
    // The button kept RightMargin from the right edge.
    void setRightAnchored(QPushButton *button);

    // The narrowest panel that still shows the first button, "»" and the right-hand one.
    int narrowestWidth() const;
    // The narrowest panel on which every button shows.
    int widthWithoutOverflow() const;

    QToolButton *overflowButton() const { return m_overflowButton; }
    // The buttons that do not fit now, left to right.
    QList<QPushButton *> overflowed() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Place
    {
        QPushButton *button = nullptr;
        QRect place;
    };

    void arrange();
    void fillOverflowMenu();
    void pressHidden(QPushButton *button);
    // The smallest space the places leave between neighbours, kept around "»" as well.
    int gap() const;

    QList<Place> m_places;
    QPushButton *m_rightAnchored = nullptr;
    QToolButton *m_overflowButton = nullptr;
    QMenu *m_overflowMenu = nullptr;
};
