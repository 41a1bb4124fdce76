#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

// The widget of one row of a list. While the row is selected or highlighted it shows the
// selection colour through its children: as a phone's cell does, it clears the background
// colours of its child views for that time and gives them back afterwards.
class ListCell : public QWidget
{
    Q_OBJECT

public:
    explicit ListCell(QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    bool isHighlighted() const { return m_highlighted; }
    virtual void setSelected(bool selected, bool animated);
    virtual void setHighlighted(bool highlighted, bool animated);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showSelection();

    bool m_selected = false;
    bool m_highlighted = false;
    std::vector<std::pair<QPointer<QWidget>, QColor>> m_clearedBackgrounds;
};
