#include "EdgeInsetLabel.h"

EdgeInsetLabel::EdgeInsetLabel(QWidget *parent)
    : QLabel(parent)
{
}

void EdgeInsetLabel::setTextInsets(const EdgeInsets &insets)
{
    m_textInsets = insets;
    // QLabel lays out and draws its text inside the contents rectangle and adds the margins
    // to its size hint; setting them also invalidates the size hint.
    setContentsMargins(qRound(insets.left), qRound(insets.top), qRound(insets.right), qRound(insets.bottom));
}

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
