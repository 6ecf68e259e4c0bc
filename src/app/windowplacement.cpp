#include "windowplacement.h"

#include <QWidget>

#include <utility>

void WindowPlacement::place(const QRect &outerBounds)
{
    // Before the window is shown the frame is unknown: the size is corrected in fitFrame().
    const QSize frame = m_window.frameGeometry().size() - m_window.geometry().size();
    m_window.move(outerBounds.topLeft());
    m_window.resize(outerBounds.size() - frame);
    // A size below the window's minimum becomes the minimum, also in what is saved.
    m_wantedOuterSize = outerBounds.size().expandedTo(m_window.minimumSize() + frame);
}

void WindowPlacement::fitFrame()
{
    if (!m_wantedOuterSize.isValid() || !m_window.isVisible())
        return;
    const QSize frame = m_window.frameGeometry().size() - m_window.geometry().size();
    if (frame.isNull())
        return;
    const QSize wanted = std::exchange(m_wantedOuterSize, QSize());
    m_window.resize(wanted - frame);
}

QRect WindowPlacement::outerBoundsForSaving() const
{
    const QRect inner = m_window.geometry();
    const QRect outer = m_window.frameGeometry();
    if (m_wantedOuterSize.isValid() && outer.size() == inner.size())
        return { outer.topLeft(), m_wantedOuterSize };
    if (m_window.isMinimized()) {
        const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom());
        return m_window.normalGeometry().marginsAdded(frame);
    }
    return outer;
}
