/*
 * Fits a path-like caption to a pixel width by trying three forms in turn, measured with the given
 * font metrics.
 */
#include "devicecaption.h"

#include <QFontMetrics>

namespace DeviceCaption {

QString elided(const QString &caption, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(caption) <= width)
        return caption;
    const QChar ellipsis(0x2026);
    const qsizetype slash = caption.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? caption : caption.mid(slash + 1);
    const QString tail = ellipsis + (slash < 0 ? QString() : QStringLiteral("/")) + name;
    if (slash < 0 || metrics.horizontalAdvance(tail) > width)
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    // As much of the folders as still fits before the name.
    qsizetype kept = slash;
    // Drops one folder character at a time: "serial/by-id/usb" is tried as "serial/by-id…/usb",
    // then "serial/by-i…/usb". At zero the tail alone remains, already known to fit.
    while (kept > 0 && metrics.horizontalAdvance(caption.left(kept) + tail) > width)
        --kept;
    return caption.left(kept) + tail;
}

} // namespace DeviceCaption
