#include "steadyscrollbar.h"

#include <QPainter>
#include <QStyleOptionSlider>

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent)
{
    // Every pixel is painted here, on the window's colour, so nothing behind the bar (the
    // list's frame, the tab pane, the window) has to be painted again with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SteadyScrollBar::paintEvent(QPaintEvent *event)
{
    if (underMouse() || isSliderDown()) {
        // Hovered and pressed parts are the base class's to know.
        m_drawing = QPixmap();
        ++m_styleDrawings;
        QPainter(this).fillRect(rect(), palette().window());
        QScrollBar::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    const Look look = lookOf(option);
    if (m_drawing.isNull() || look != m_drawn) {
        m_drawing = QPixmap(size() * look.pixelRatio);
        m_drawing.setDevicePixelRatio(look.pixelRatio);
        m_drawing.fill(palette().window().color());
        QPainter painter(&m_drawing);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        m_drawn = look;
        ++m_styleDrawings;
    }
    QPainter(this).drawPixmap(0, 0, m_drawing);
}

SteadyScrollBar::Look SteadyScrollBar::lookOf(const QStyleOptionSlider &option) const
{
    // The arrows are drawn disabled at either end.
    return { style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
        value() == minimum(), value() == maximum(), size(), devicePixelRatioF(), option.state, palette().cacheKey(),
        style() };
}
