#pragma once

#include <QObject>

class CaptureSession;
class MousePressButton;
class QMenu;
class QPoint;
class QWidget;

// The capture mode's button and its menu (Text, Binary; Alt+M). The mode is the capture
// session's, so there is one of these whatever the number of ports.
class ModeControls : public QObject
{
    Q_OBJECT

public:
    // The button goes on `panel`; the window places it.
    ModeControls(CaptureSession &session, QWidget *panel);

    MousePressButton *button() const { return m_button; }
    // The button names the session's mode: after the settings set it.
    void showMode();

Q_SIGNALS:
    // The user chose a mode from the menu.
    void modeChosen();

private:
    void choose(const QPoint &pos);

    CaptureSession &m_session;
    MousePressButton *m_button = nullptr;
    QMenu *m_menu = nullptr;
};
