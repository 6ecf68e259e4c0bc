#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// A top-level window's outer bounds, frame included, as the settings file keeps them. The
// window manager tells the frame only after the window is mapped, so a size asked for
// before that is corrected once the frame is known.
class WindowPlacement
{
public:
    explicit WindowPlacement(QWidget &window)
        : m_window(window)
    { }

    // Moves and sizes the window so that its frame will have these bounds.
    void place(const QRect &outerBounds);
    // Call when the window is shown, moved or resized: fits the size once the frame is known.
    void fitFrame();
    // The bounds to keep: minimised, the normal bounds; maximised, the maximised rectangle.
    QRect outerBoundsForSaving() const;

private:
    QWidget &m_window;
    QSize m_wantedOuterSize;
};
