/*
 * Draws a widget's own painting through one graphics effect that clips it to rounded corners,
 * strokes a border over it, puts a blurred drop shadow under it and scales its opacity. Each
 * setter clamps its value and calls changed(), which turns the effect on only while some setting
 * alters painting, then refreshes the bounding rect and repaints. At draw time the source pixmap
 * is composed into an image: clip first, then border. The shadow is made from that image's alpha
 * by repeated box passes, tinted, and drawn at the shadow offset, with the composed image drawn
 * over it. layer() keeps one effect per widget.
 */
#include <platform/ViewLayer.h>

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One pass of a box blur over an 8-bit channel, along rows or along columns. Three passes in
// each direction come close to a Gaussian blur, without Qt's private blur helpers.
void boxBlurPass(QImage &alpha, int radius, bool alongRows)
{
    // A pass blurs `lines` separate runs of `length` pixels each. `step` is the byte distance
    // between neighbours in a run: 1 along a row, one scanline along a column.
    const int lines = alongRows ? alpha.height() : alpha.width();
    const int length = alongRows ? alpha.width() : alpha.height();
    const qsizetype stride = alpha.bytesPerLine();
    const qsizetype step = alongRows ? 1 : stride;
    const int window = 2 * radius + 1;
    // Each run is copied out first, because the writes below overwrite pixels that later window
    // positions still have to subtract.
    std::vector<int> line(static_cast<size_t>(length));
    uchar *bits = alpha.bits();
    for (int l = 0; l < lines; ++l) {
        uchar *first = bits + (alongRows ? l * stride : l);
        for (int i = 0; i < length; ++i)
            line[static_cast<size_t>(i)] = first[i * step];
        // The window for pixel 0 spans -radius..radius, and the part before 0 counts as zero, so
        // the sum starts with indices 0..radius only.
        int sum = 0;
        for (int i = 0; i <= radius && i < length; ++i)
            sum += line[static_cast<size_t>(i)];
        for (int i = 0; i < length; ++i) {
            // The sum is always divided by the full window, so the ends fade as if the outside
            // were transparent: radius 1 (window 3) over the run 90,90,90 gives 60,90,60.
            first[i * step] = static_cast<uchar>(sum / window);
            // After pixel i is written, the window slides to i+1: it gains i+radius+1 and loses
            // i-radius, each only when that index lies inside the run.
            const int entering = i + radius + 1;
            const int leaving = i - radius;
            if (entering < length)
                sum += line[static_cast<size_t>(entering)];
            if (leaving >= 0)
                sum -= line[static_cast<size_t>(leaving)];
        }
    }
}

void blurAlpha(QImage &alpha, int radius)
{
    // A radius of 0 would make a window of 1 and leave the image as it is.
    if (radius < 1)
        return;
    // Three rounds, each one horizontal and one vertical pass; every pass spreads the alpha a
    // further radius pixels, so it reaches up to 3*radius past the original edge.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(alpha, radius, true);
        boxBlurPass(alpha, radius, false);
    }
}

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

ViewLayer::ViewLayer(QObject *parent)
    : QGraphicsEffect(parent)
{
    // The defaults are opacity 1, no corners, no border and shadow opacity 0, and these change
    // nothing, so the effect starts off.
    setEnabled(false);
}

void ViewLayer::setCornerRadius(qreal radius)
{
    m_cornerRadius = std::max<qreal>(0, radius);
    changed();
}

void ViewLayer::setBorderWidth(qreal width)
{
    m_borderWidth = std::max<qreal>(0, width);
    changed();
}

void ViewLayer::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    changed();
}

void ViewLayer::setShadowColor(const QColor &color)
{
    m_shadowColor = color;
    changed();
}

void ViewLayer::setShadowOpacity(qreal opacity)
{
    m_shadowOpacity = std::clamp<qreal>(opacity, 0, 1);
    changed();
}

void ViewLayer::setShadowOffset(const QPointF &offset)
{
    m_shadowOffset = offset;
    changed();
}

void ViewLayer::setShadowRadius(qreal radius)
{
    m_shadowRadius = std::max<qreal>(0, radius);
    changed();
}

void ViewLayer::setOpacity(qreal opacity)
{
    opacity = std::clamp<qreal>(opacity, 0, 1);
    // Only opacity skips unchanged values; every other setter calls changed() and repaints even
    // when the value is the same.
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    changed();
}

bool ViewLayer::hasShadow() const
{
    return m_shadowOpacity > 0 && m_shadowColor.alpha() > 0;
}

bool ViewLayer::changesPainting() const
{
    return m_opacity < 1 || m_cornerRadius > 0 || m_borderWidth > 0 || hasShadow();
}

void ViewLayer::changed()
{
    // While disabled, Qt paints the widget directly. The bounding rect is refreshed because shadow
    // settings widen it.
    setEnabled(changesPainting());
    updateBoundingRect();
    update();
}

QRectF ViewLayer::boundingRectFor(const QRectF &sourceRect) const
{
    if (!hasShadow())
        return sourceRect;
    // The spread covers the blur's reach plus one pixel. For a 100x50 source at the origin, offset
    // (0,-3) and radius 3: spread 4, so the result runs from (-4,-7) to (104,51).
    const qreal spread = std::ceil(m_shadowRadius) + 1;
    return sourceRect.united(
        sourceRect.translated(m_shadowOffset).adjusted(-spread, -spread, spread, spread));
}

QImage ViewLayer::composedLayer(const QPixmap &source) const
{
    // The image is sized in device pixels and carries the source's ratio, so painting in logical
    // coordinates below lands on the source's own pixels.
    QImage image(source.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(source.devicePixelRatio());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), source.deviceIndependentSize());
    if (m_cornerRadius > 0)
        painter.setClipPath(roundedRect(bounds, m_cornerRadius));
    painter.drawPixmap(QPointF(0, 0), source);
    // Clipping is turned off before the border, so the rounded clip does not cut the antialiased
    // edge of the stroke.
    painter.setClipping(false);
    if (m_borderWidth > 0) {
        // A pen is centred on its path, so insetting by half the width keeps the whole stroke
        // inside bounds; shrinking the radius by the same half keeps the stroke's outer curve on
        // the clip's curve.
        const qreal half = m_borderWidth / 2;
        painter.setPen(QPen(m_borderColor, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedRect(
            bounds.adjusted(half, half, -half, -half), std::max<qreal>(0, m_cornerRadius - half)));
    }
    return image;
}

QImage ViewLayer::shadowOf(const QImage &layerImage, int padding) const
{
    // Padding on every side gives the blur room to spread past the layer's edges. Alpha8 keeps one
    // byte per pixel, the layout boxBlurPass walks.
    QImage alpha(layerImage.width() + 2 * padding, layerImage.height() + 2 * padding, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.drawImage(QPoint(padding, padding), layerImage.convertToFormat(QImage::Format_Alpha8));
    }
    // The shadow radius is turned into device pixels and halved to get the box radius: radius 3 at
    // ratio 2 gives box radius 3.
    blurAlpha(alpha, static_cast<int>(std::ceil(m_shadowRadius * layerImage.devicePixelRatio() / 2)));

    QImage shadow(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    QColor color = m_shadowColor;
    color.setAlphaF(color.alphaF() * m_shadowOpacity);
    // The fill is the shadow colour with the opacity folded into its alpha. DestinationIn then
    // keeps that colour only as far as the blurred alpha reaches, leaving a tinted soft
    // silhouette.
    shadow.fill(color);
    QPainter painter(&shadow);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, alpha);
    painter.end();
    shadow.setDevicePixelRatio(layerImage.devicePixelRatio());
    return shadow;
}

void ViewLayer::draw(QPainter *painter)
{
    QPoint offset;
    // With NoPad the pixmap is exactly the widget's painting; the shadow gets its extra room from
    // shadowOf's own padding.
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    const QImage layerImage = composedLayer(source);
    painter->save();
    // Multiplying keeps any opacity the painter already carries: 0.5 outside and m_opacity 0.5
    // draw at 0.25.
    painter->setOpacity(painter->opacity() * m_opacity);
    if (hasShadow()) {
        const qreal dpr = layerImage.devicePixelRatio();
        // The padding is in device pixels and is divided by the ratio again for the position, so
        // the padded image's inner area sits right under the layer, moved by the shadow offset.
        const int padding = static_cast<int>(std::ceil((m_shadowRadius + 1) * dpr));
        painter->drawImage(QPointF(offset) + m_shadowOffset - QPointF(padding / dpr, padding / dpr),
            shadowOf(layerImage, padding));
    }
    // The layer is drawn after the shadow so that it covers it.
    painter->drawImage(offset, layerImage);
    painter->restore();
}

ViewLayer *layer(QWidget *view)
{
    // An existing ViewLayer is reused, so its settings survive. Any other effect is replaced, and
    // the widget becomes the new effect's parent.
    if (auto *existing = qobject_cast<ViewLayer *>(view->graphicsEffect()))
        return existing;
    auto *created = new ViewLayer(view);
    view->setGraphicsEffect(created);
    return created;
}
