/*
 * Holds an icon and paints it over the whole widget, centred, in the icon's Disabled mode while
 * the widget is disabled; a new icon refreshes both the size hint and the painting.
 */
#include <platform/ImageView.h>

#include <QPainter>

ImageView::ImageView(QWidget *parent)
    : QWidget(parent)
{
}

void ImageView::setImage(const QIcon &image)
{
    m_image = image;
    updateGeometry();
    update();
}

QSize ImageView::sizeHint() const
{
    const QList<QSize> sizes = m_image.availableSizes();
    // An icon with no listed sizes, such as a null one, asks for 24 by 24; otherwise the first
    // listed size is the hint.
    return sizes.isEmpty() ? QSize(24, 24) : sizes.first();
}

void ImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    m_image.paint(&painter, rect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}
