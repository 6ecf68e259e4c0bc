#pragma once

#include <QRect>
#include <QtGlobal>

// Where the window goes for the outer bounds kept in the settings file. The file may hold any
// 32-bit numbers: a size larger than the whole desktop would give a window that takes seconds
// to close, and the sum of two such numbers overflows before a screen is ever asked.
namespace WindowBounds {

// The bounds brought into the desktop's range: each side at most the desktop's (but never
// below the program's own default, which a small screen may still want to keep), not below
// zero, and a position no further off the desktop than one window size. desktop is the union
// of the screens; an empty one leaves the position alone and limits only the size.
QRect fromSettings(
    qint32 left, qint32 top, qint32 width, qint32 height, const QRect &desktop, const QSize &defaultSize);

} // namespace WindowBounds
