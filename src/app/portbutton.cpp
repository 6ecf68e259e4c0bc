#include "portbutton.h"

#include "devicecaption.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {

// What the styles put between the icon and the text, and keep clear at each end.
constexpr int IconSpacing = 4;
constexpr int EndMargin = 2;

} // namespace

int PortButton::textRoom() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int iconWidth = icon().isNull() ? 0 : iconSize().width() + IconSpacing;
    return std::max(0, contents.width() - iconWidth - 2 * EndMargin);
}

QString PortButton::shownText() const
{
    return DeviceCaption::elided(text(), fontMetrics(), textRoom());
}

void PortButton::paintEvent(QPaintEvent * /*event*/)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_PushButton, option);
}
