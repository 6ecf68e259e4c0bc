#pragma once

#include <QColor>
#include <QPalette>

// Colour numbers as the settings file keeps them: 0..0xFFFFFF is 0x00BBGGRR; a value with
// the high bit set is a system colour (0x80000000 + index), shown in the matching palette
// colour and kept as the same number.
namespace TColor {

constexpr qint32 WindowText = qint32(0x80000008u);

bool isSystemColor(qint32 value);
QColor toColor(qint32 value, const QPalette &palette);
qint32 fromColor(const QColor &color);

} // namespace TColor
