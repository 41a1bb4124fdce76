#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QPointF>

class QWidget;

// What a view's layer adds to the view's own painting: rounded corners, a border, a
// drop shadow and the view's alpha. Qt gives a widget one graphics effect at most, so these
// share one effect; it stays disabled while it would change nothing, so a plain view paints
// directly. Rounded corners always clip the view's painting, children included: a widget
// paints its own background, and rounding that background means clipping it.
class ViewLayer : public QGraphicsEffect
{
    Q_OBJECT

public:
    explicit ViewLayer(QObject *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

    qreal borderWidth() const { return m_borderWidth; }
    void setBorderWidth(qreal width);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);

    QColor shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor &color);
    qreal shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(qreal opacity);
    QPointF shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(const QPointF &offset);
    qreal shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(qreal radius);

    // The opacity the view is drawn with now; see alpha() in View.h for the view's alpha.
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    QRectF boundingRectFor(const QRectF &sourceRect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    bool hasShadow() const;
    bool changesPainting() const;
    void changed();
    QImage composedLayer(const QPixmap &source) const;
    QImage shadowOf(const QImage &layerImage, int padding) const;

    qreal m_cornerRadius = 0;
    qreal m_borderWidth = 0;
    QColor m_borderColor = Qt::black;
    QColor m_shadowColor = Qt::black;
    qreal m_shadowOpacity = 0;
    QPointF m_shadowOffset { 0, -3 };
    qreal m_shadowRadius = 3;
    qreal m_opacity = 1;
};

// The view's layer, made on first use and owned by the view. Replaces any other graphics
// effect the view had.
ViewLayer *layer(QWidget *view);
