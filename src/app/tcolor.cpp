#include "tcolor.h"

namespace TColor {
namespace {

    QPalette::ColorRole roleOfSystemColor(quint32 index)
    {
        switch (index) {
        case 1: // desktop
        case 4: // menu
        case 15: // button face
            return QPalette::Button;
        case 5: // window
            return QPalette::Base;
        case 7: // menu text
        case 9: // caption text
            return QPalette::WindowText;
        case 13: // highlight
            return QPalette::Highlight;
        case 14: // highlighted text
            return QPalette::HighlightedText;
        case 16: // button shadow
            return QPalette::Mid;
        case 17: // grey text
            return QPalette::PlaceholderText;
        case 18: // button text
            return QPalette::ButtonText;
        case 20: // button highlight
            return QPalette::Light;
        case 21: // 3D dark shadow
            return QPalette::Shadow;
        case 23: // tooltip text
            return QPalette::ToolTipText;
        case 24: // tooltip background
            return QPalette::ToolTipBase;
        default: // 8 window text and anything unknown
            return QPalette::Text;
        }
    }

} // namespace

bool isSystemColor(qint32 value)
{
    return value < 0;
}

QColor toColor(qint32 value, const QPalette &palette)
{
    const auto bits = quint32(value);
    if (isSystemColor(value))
        return palette.color(QPalette::Active, roleOfSystemColor(bits & 0xFFu));
    return { int(bits & 0xFFu), int((bits >> 8) & 0xFFu), int((bits >> 16) & 0xFFu) };
}

qint32 fromColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return qint32(quint32(rgb.red()) | quint32(rgb.green()) << 8 | quint32(rgb.blue()) << 16);
}

} // namespace TColor
