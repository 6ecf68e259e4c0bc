#pragma once

#include <QPushButton>

// A push button that acts on the press of any mouse button, not on a click, and ignores
// keyboard activation: the buttons that open a menu at the pointer or tell the mouse
// buttons apart.
class MousePressButton : public QPushButton
{
    Q_OBJECT

public:
    explicit MousePressButton(const QString &text, QWidget *parent = nullptr);

    // Acts as a press of `button` at `pos` does: for a button reached another way (the
    // panel's overflow menu).
    void press(Qt::MouseButton button, const QPoint &pos);

Q_SIGNALS:
    // pos is relative to the button.
    void mousePressed(Qt::MouseButton button, const QPoint &pos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};
