#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QPainter;

// The widget of one row of a list (TableView). While the row is selected or highlighted it
// shows the selection colour through its children: as a phone's cell does, it clears the
// background colours of its child views for that time and gives them back afterwards.
//
// A table keeps cells only for the rows on screen and hands a cell that scrolls away out
// again for another row, so a cell shows whatever its data source last put in it. Cells let
// mouse events through to the table, which turns them into taps and swipes.
class ListCell : public QWidget
{
    Q_OBJECT

public:
    explicit ListCell(QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    bool isHighlighted() const { return m_highlighted; }
    virtual void setSelected(bool selected, bool animated);
    virtual void setHighlighted(bool highlighted, bool animated);

    // An accessory sits at the trailing edge; the cell's layout gives it room.
    enum class AccessoryType { None, DisclosureIndicator };
    AccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(AccessoryType type);

    // Given by the table that made the cell; empty for a cell that its data source made
    // itself, which is not reused.
    QString reuseIdentifier() const { return m_reuseIdentifier; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TableCellPool;

    void showSelection();
    void paintDisclosureIndicator(QPainter &painter) const;

    bool m_selected = false;
    bool m_highlighted = false;
    AccessoryType m_accessoryType = AccessoryType::None;
    QString m_reuseIdentifier;
    std::vector<std::pair<QPointer<QWidget>, QColor>> m_clearedBackgrounds;
};
