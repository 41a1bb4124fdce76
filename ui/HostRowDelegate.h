#pragma once

#include <QStyledItemDelegate>

#include <memory>

class ListTouchInput;

// Paints a row of a host list by rendering the list's cell form (laid out by its .ui file)
// into the view's painter: one form for the whole list, filled from the row's model values
// just before it is drawn, so no row owns a widget. Texts that do not fit their labels end
// in "…". The row is drawn on the list's surface, in the selection colour while selected,
// slid aside while it is swiped, with a separator below it.
class HostRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    ~HostRowDelegate() override;

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The form as paint() draws the row at `width`: filled, laid out and elided.
    QWidget &filledForm(const QModelIndex &index, int width) const;

protected:
    // Takes ownership of `form`; `touch` gives the swiped row's offset and may be null.
    HostRowDelegate(QWidget *form, const ListTouchInput *touch, QObject *parent);

    // Puts the row's values into the form.
    virtual void fill(const QModelIndex &index) const = 0;
    // Draws what the form does not have, over it.
    virtual void paintAccessory(QPainter & /*painter*/, const QRect & /*row*/) const { }

private:
    std::unique_ptr<QWidget> m_form;
    const ListTouchInput *m_touch;
};

// Gives every single-line label under `form` the part of its text that fits its width,
// ending in "…" where the whole does not.
void elideLabelTexts(QWidget &form);

// A row delegate that makes its list's cell form, of type Cell, and fills it.
template<typename Cell> class HostCellDelegate : public HostRowDelegate
{
public:
    // The cell as paint() draws the row at `width`.
    Cell &filledCell(const QModelIndex &index, int width) const
    {
        filledForm(index, width);
        return *m_cell;
    }

protected:
    HostCellDelegate(const ListTouchInput *touch, QObject *parent)
        : HostCellDelegate(new Cell, touch, parent)
    {
    }

    Cell &cell() const { return *m_cell; }

private:
    HostCellDelegate(Cell *cell, const ListTouchInput *touch, QObject *parent)
        : HostRowDelegate(cell, touch, parent)
        , m_cell(cell)
    {
    }

    Cell *m_cell;
};
