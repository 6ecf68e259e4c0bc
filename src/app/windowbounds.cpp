/*
 * Makes a usable window rectangle from saved numbers in two steps. fromSettings() limits size and
 * position to the desktop's range, which also keeps the later QRect arithmetic in int range;
 * ontoScreens() then decides whether enough of the result can be seen and moves it if not.
 */
#include "windowbounds.h"

#include <algorithm>

namespace WindowBounds {

namespace {

    // 64-bit arithmetic throughout: the inputs are arbitrary 32-bit values.
    qint64 clamped(qint64 x, qint64 from, qint64 to)
    {
        // std::clamp is undefined when the upper limit is below the lower, so the upper one is
        // raised first.
        return std::clamp(x, from, std::max(from, to));
    }

} // namespace

QRect fromSettings(qint32 left, qint32 top, qint32 width, qint32 height, const QRect &desktop, const QSize &defaultSize)
{
    // X11 and Windows both keep window coordinates in 16 bits; nothing beyond is ever on a screen.
    constexpr qint64 coordinateLimit = 32767;
    // With a 1920 wide desktop and a default of 800, a saved 5000 becomes 1920; on a 640 wide
    // desktop up to 800 is kept.
    const qint64 widest = std::max<qint64>(desktop.isEmpty() ? coordinateLimit : desktop.width(), defaultSize.width());
    const qint64 tallest
        = std::max<qint64>(desktop.isEmpty() ? coordinateLimit : desktop.height(), defaultSize.height());
    const qint64 w = clamped(width, 0, widest);
    const qint64 h = clamped(height, 0, tallest);

    qint64 x = clamped(left, -coordinateLimit, coordinateLimit);
    qint64 y = clamped(top, -coordinateLimit, coordinateLimit);
    if (!desktop.isEmpty()) {
        x = clamped(x, qint64(desktop.left()) - w, qint64(desktop.left()) + desktop.width());
        y = clamped(y, qint64(desktop.top()) - h, qint64(desktop.top()) + desktop.height());
    }
    return { int(x), int(y), int(w), int(h) };
}

QRect ontoScreens(const QRect &bounds, const QList<QRect> &availableAreas, const QRect &primaryArea)
{
    // Width and height must both suffice on the same screen; parts on two screens are not added
    // up.
    const bool reachable = std::any_of(availableAreas.cbegin(), availableAreas.cend(), [&bounds](const QRect &area) {
        const QRect visible = area.intersected(bounds);
        return visible.width() >= MinimumVisible.width() && visible.height() >= MinimumVisible.height();
    });
    if (reachable || primaryArea.isEmpty())
        return bounds;
    // Shrinking comes first, so that the upper limits below cannot fall under the lower ones. On a
    // primary area from 0 to 1920, a window 800 wide at 2500 moves to 1120.
    const QSize size = bounds.size().boundedTo(primaryArea.size());
    const int x
        = std::clamp(bounds.left(), primaryArea.left(), primaryArea.left() + primaryArea.width() - size.width());
    const int y = std::clamp(bounds.top(), primaryArea.top(), primaryArea.top() + primaryArea.height() - size.height());
    return { QPoint(x, y), size };
}

} // namespace WindowBounds
