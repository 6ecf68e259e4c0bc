#pragma once

#include <QString>

class QFontMetrics;

// A device's caption made to fit a narrow button. Cut in the middle, the end of a path stays:
// the device's own name (its last path component) is what tells two ports apart, and
// "serial/by-id/usb-FTDI…" shows none of it.
namespace DeviceCaption {

// The caption as it is when it fits `width`; else its beginning, "…" and its last path
// component whole; else, when even that is too wide, the last component cut in its middle.
QString elided(const QString &caption, const QFontMetrics &metrics, int width);

} // namespace DeviceCaption
