#pragma once

#include "HostRowDelegate.h"

class CustomCellForCheckedHosts;

// Draws a history row: the host and an eye, open while the host is also monitored, with a
// disclosure chevron at the trailing edge.
class CheckedHostDelegate : public HostRowDelegate
{
    Q_OBJECT

public:
    explicit CheckedHostDelegate(const ListTouchInput *touch, QObject *parent = nullptr);

    CustomCellForCheckedHosts &filledCell(const QModelIndex &index, int width) const;

protected:
    void fill(const QModelIndex &index) const override;
    void paintAccessory(QPainter &painter, const QRect &row) const override;

private:
    CheckedHostDelegate(CustomCellForCheckedHosts *cell, const ListTouchInput *touch, QObject *parent);

    CustomCellForCheckedHosts *m_cell;
};
