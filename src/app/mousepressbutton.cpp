/*
 * Turns a press of any mouse button into a signal with the button and the position, and leaves out
 * QPushButton's own press handling, so the button never goes down and a release makes no click.
 */
#include "mousepressbutton.h"

#include <QKeyEvent>
#include <QMouseEvent>

MousePressButton::MousePressButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{ }

void MousePressButton::press(Qt::MouseButton button, const QPoint &pos)
{
    Q_EMIT mousePressed(button, pos);
}

void MousePressButton::mousePressEvent(QMouseEvent *event)
{
    // No pressed state to release: the handler may open a menu or a modal box right away.
    event->accept();
    Q_EMIT mousePressed(event->button(), event->position().toPoint());
}

void MousePressButton::keyPressEvent(QKeyEvent *event)
{
    // Accepted and dropped, so these keys neither press the button nor reach its parent.
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->accept();
        return;
    default:
        QPushButton::keyPressEvent(event);
    }
}

void MousePressButton::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) {
        event->accept();
        return;
    }
    QPushButton::keyReleaseEvent(event);
}
