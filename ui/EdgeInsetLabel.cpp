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

void EdgeInsetLabel::setTopTextInset(double inset)
{
    EdgeInsets insets = m_textInsets;
    insets.top = inset;
    setTextInsets(insets);
}

void EdgeInsetLabel::setLeftTextInset(double inset)
{
    EdgeInsets insets = m_textInsets;
    insets.left = inset;
    setTextInsets(insets);
}

void EdgeInsetLabel::setBottomTextInset(double inset)
{
    EdgeInsets insets = m_textInsets;
    insets.bottom = inset;
    setTextInsets(insets);
}

void EdgeInsetLabel::setRightTextInset(double inset)
{
    EdgeInsets insets = m_textInsets;
    insets.right = inset;
    setTextInsets(insets);
}
