#pragma once

#include <QLabel>

// Distances between a label's bounds and its text, in points.
struct EdgeInsets
{
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    friend bool operator==(const EdgeInsets &, const EdgeInsets &) = default;
};

// A label whose text keeps a distance from its edges. The insets grow the label's size hint
// by their sum, and the text is drawn inside them; interface files set them by name. They
// are the label's contents margins, rounded to whole points; as those, a negative inset
// counts as none. A single line of plain text that is wider than the space inside the insets
// is drawn cut short with "…"; text() keeps the whole.
class EdgeInsetLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(double topTextInset READ topTextInset WRITE setTopTextInset)
    Q_PROPERTY(double leftTextInset READ leftTextInset WRITE setLeftTextInset)
    Q_PROPERTY(double bottomTextInset READ bottomTextInset WRITE setBottomTextInset)
    Q_PROPERTY(double rightTextInset READ rightTextInset WRITE setRightTextInset)

public:
    explicit EdgeInsetLabel(QWidget *parent = nullptr);

    EdgeInsets textInsets() const { return m_textInsets; }
    void setTextInsets(const EdgeInsets &insets);

    double topTextInset() const { return m_textInsets.top; }
    void setTopTextInset(double inset);
    double leftTextInset() const { return m_textInsets.left; }
    void setLeftTextInset(double inset);
    double bottomTextInset() const { return m_textInsets.bottom; }
    void setBottomTextInset(double inset);
    double rightTextInset() const { return m_textInsets.right; }
    void setRightTextInset(double inset);

    // The text as drawn: the whole, or its start and "…".
    QString displayedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setInset(double EdgeInsets::*side, double inset);

    EdgeInsets m_textInsets;
};
