#pragma once

#include <QList>
#include <QRect>
#include <QSize>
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

// Less than this much of a window on any one screen is too little to grab it and drag it back.
inline constexpr QSize MinimumVisible { 100, 50 };

// The bounds as they are when at least MinimumVisible of them lies in one screen's available
// area; otherwise moved the least distance that puts them wholly inside the primary screen's
// available area, the size kept where it fits and shrunk to that area where it does not.
// Without screens the bounds stay as they are.
QRect ontoScreens(const QRect &bounds, const QList<QRect> &availableAreas, const QRect &primaryArea);

} // namespace WindowBounds
