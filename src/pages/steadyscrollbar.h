#pragma once

#include <QPixmap>
#include <QRect>
#include <QScrollBar>
#include <QStyle>

class QStyleOptionSlider;

// A scroll bar that draws itself through the style only when it looks different. A list
// following a stream changes the bar's range and value at every frame, so the bar is
// repainted at every frame; in a long log its handle stays on the same pixels for minutes,
// and drawing it anew each time (gradients and all) was a good part of the window's cost at
// slow line rates. Its last drawing is kept and shown again while nothing it depends on has
// changed. Under the mouse or while dragged it is drawn as usual.
class SteadyScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // How many times the style drew the bar: for tests.
    int styleDrawings() const { return m_styleDrawings; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Everything the drawing depends on while the mouse is elsewhere.
    struct Look
    {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        QSize size;
        qreal pixelRatio = 1;
        QStyle::State state;
        qint64 palette = 0;
        const QStyle *style = nullptr;
        bool operator==(const Look &) const = default;
    };
    Look lookOf(const QStyleOptionSlider &option) const;

    QPixmap m_drawing;
    Look m_drawn;
    int m_styleDrawings = 0;
};
