#include <ui/HostRowDelegate.h>

#include <platform/ListTouchInput.h>
#include <ui/Theme.h>

#include <QLabel>
#include <QLayout>
#include <QPainter>

namespace {

constexpr int separatorInset = 16;

} // namespace

HostRowDelegate::HostRowDelegate(QWidget *form, const ListTouchInput *touch, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_form(form)
    , m_touch(touch)
{
    // The form itself is never shown, only rendered, and so resizes and lays out at once.
    // Its views are shown within it, as they would be in a shown window.
    m_form->ensurePolished();
    for (QWidget *view : m_form->findChildren<QWidget *>())
        view->show();
}

HostRowDelegate::~HostRowDelegate() = default;

QWidget &HostRowDelegate::filledForm(const QModelIndex &index, int width) const
{
    fill(index);
    m_form->resize(width, m_form->minimumHeight());
    if (QLayout *layout = m_form->layout()) {
        layout->invalidate();
        layout->activate();
    }
    elideLabelTexts(*m_form);
    return *m_form;
}

void HostRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int offset = m_touch ? m_touch->swipeOffset(index.row()) : 0;
    const QRect row = option.rect.translated(-offset, 0);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->save();
    painter->fillRect(row, option.palette.color(selected ? QPalette::Midlight : QPalette::Base));
    // Rendered on its own device: the view's painter carries the viewport's offset and clip,
    // which a form rendered straight into it would not be drawn right with.
    QWidget &form = filledForm(index, row.width());
    const qreal ratio = painter->device()->devicePixelRatioF();
    QPixmap picture(form.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    form.render(&picture, {}, {}, QWidget::DrawChildren);
    painter->drawPixmap(row.topLeft(), picture);
    paintAccessory(*painter, row);
    painter->setPen(Theme::separatorColor());
    painter->drawLine(row.left() + separatorInset, row.bottom(), row.right(), row.bottom());
    painter->restore();
}

QSize HostRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex & /*index*/) const
{
    return { option.rect.width(), m_form->minimumHeight() };
}

void elideLabelTexts(QWidget &form)
{
    for (QLabel *label : form.findChildren<QLabel *>()) {
        if (label->wordWrap() || label->text().contains(u'\n'))
            continue;
        const int width = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
        const QString fitting = label->fontMetrics().elidedText(label->text(), Qt::ElideRight, width);
        if (fitting != label->text())
            label->setText(fitting);
    }
}
