/*
 * A QLabel with separate insets on each side, applied as contents margins. Single-line plain text
 * that does not fit is elided at the right; otherwise QLabel paints as usual.
 */
#include <ui/EdgeInsetLabel.h>

#include <QPainter>
#include <QStyle>

EdgeInsetLabel::EdgeInsetLabel(QWidget *parent)
    : QLabel(parent)
{
}

void EdgeInsetLabel::setTextInsets(const EdgeInsets &insets)
{
    // The insets are stored unrounded, so the setters for single sides keep the fractional values
    // of the other sides. Only the margins are rounded.
    m_textInsets = insets;
    // QLabel lays out and draws its text inside the contents rectangle and adds the margins
    // to its size hint; setting them also invalidates the size hint.
    setContentsMargins(qRound(insets.left), qRound(insets.top), qRound(insets.right), qRound(insets.bottom));
}

// Changes one side through a pointer to member and keeps the other three as they were.
void EdgeInsetLabel::setInset(double EdgeInsets::*side, double inset)
{
    EdgeInsets insets = m_textInsets;
    insets.*side = inset;
    setTextInsets(insets);
}

void EdgeInsetLabel::setTopTextInset(double inset)
{
    setInset(&EdgeInsets::top, inset);
}

void EdgeInsetLabel::setLeftTextInset(double inset)
{
    setInset(&EdgeInsets::left, inset);
}

void EdgeInsetLabel::setBottomTextInset(double inset)
{
    setInset(&EdgeInsets::bottom, inset);
}

void EdgeInsetLabel::setRightTextInset(double inset)
{
    setInset(&EdgeInsets::right, inset);
}

QString EdgeInsetLabel::displayedText() const
{
    // Wrapped, rich or multi-line text is shown unchanged. Only a single plain line is elided to
    // the width of the contents.
    if (wordWrap() || textFormat() == Qt::RichText || text().contains(u'\n'))
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void EdgeInsetLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = displayedText();
    // When nothing was elided, QLabel paints as usual. Otherwise the frame and the elided text are
    // drawn here, with the alignment mirrored for right-to-left layouts.
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
        palette(), isEnabled(), shown, foregroundRole());
}
