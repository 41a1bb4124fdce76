#pragma once

#include <ui/CustomCellForCheckedHosts.h>
#include <ui/HostRowDelegate.h>

// Draws a history row: the host and an eye, open while the host is also monitored, with a
// disclosure chevron at the trailing edge.
class CheckedHostDelegate : public HostCellDelegate<CustomCellForCheckedHosts>
{
    Q_OBJECT

public:
    explicit CheckedHostDelegate(const ListTouchInput *touch, QObject *parent = nullptr);

protected:
    void fill(const QModelIndex &index) const override;
    void paintAccessory(QPainter &painter, const QRect &row) const override;
};
