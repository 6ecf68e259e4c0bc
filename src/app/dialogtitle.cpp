#include "dialogtitle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

namespace DialogTitle {

namespace {

    // Close, maximise and minimise buttons with the bar's margins, as wide as common themes draw them.
    constexpr int TitleBarButtonsRoom = 128;

} // namespace

int wholeTitleWidth(const QWidget &window)
{
    // The window manager draws the title in the desktop's font, not in the dialog's own.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(window.windowTitle()) + TitleBarButtonsRoom;
}

void keepWhole(QWidget &window)
{
    window.setMinimumWidth(std::max(window.minimumWidth(), wholeTitleWidth(window)));
}

} // namespace DialogTitle
