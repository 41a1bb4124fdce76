#pragma once

#include <QString>
#include <QWidget>

// A row of a TableView: a widget, usually laid out from a .ui file, that the table's data
// source fills. The table keeps only the cells of the rows on screen and hands cells that
// scroll away back out for other rows, so a cell shows whatever its data source last put
// in it. Cells let mouse events through to the table, which turns them into taps and swipes.
class TableViewCell : public QWidget
{
    Q_OBJECT

public:
    enum class AccessoryType { None, DisclosureIndicator };

    explicit TableViewCell(QWidget *parent = nullptr);

    // The table calls these whenever the row's state changes or the cell moves to another
    // row. Subclasses that colour their own views override them.
    virtual void setSelected(bool selected, bool animated);
    virtual void setHighlighted(bool highlighted, bool animated);
    bool isSelected() const { return m_selected; }
    bool isHighlighted() const { return m_highlighted; }

    AccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(AccessoryType type);

    // Empty for a cell that its data source made itself; such a cell is not reused.
    QString reuseIdentifier() const { return m_reuseIdentifier; }

    // The texts the cell shows, label by label in their order, joined by " | ": what
    // assistive tools read for the row and what tests compare.
    QString readableText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TableCellPool;

    bool m_selected = false;
    bool m_highlighted = false;
    AccessoryType m_accessoryType = AccessoryType::None;
    QString m_reuseIdentifier;
};
