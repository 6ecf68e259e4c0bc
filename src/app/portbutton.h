#pragma once

#include "mousepressbutton.h"

// The port button: its text stays the whole caption (for the tooltip, accessibility and
// tests), while what it paints is cut to the room the connection-state icon leaves, in the
// middle and keeping the device's own name (DeviceCaption).
class PortButton : public MousePressButton
{
    Q_OBJECT

public:
    using MousePressButton::MousePressButton;

    // The caption as painted now.
    QString shownText() const;
    // The width the caption may take beside the icon.
    int textRoom() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
