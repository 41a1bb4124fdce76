#pragma once

#include <QIcon>
#include <QWidget>

// Shows an image scaled to fit the view, centred and undistorted, drawn afresh for the
// screen's pixel density so that vector images stay sharp.
class ImageView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QIcon image READ image WRITE setImage)

public:
    explicit ImageView(QWidget *parent = nullptr);

    QIcon image() const { return m_image; }
    void setImage(const QIcon &image);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_image;
};
