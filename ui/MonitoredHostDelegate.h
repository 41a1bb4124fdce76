#pragma once

#include "HostRowDelegate.h"

class CustomCellForMonitoringHosts;

// Draws a monitoring row: host, issuer, dates and time since the last check, and the days
// badge. The status colour is the badge's background and the colour of the host and the
// badge's caption; the badge's text is white on it. An expired row shows "EXPIRED" without
// the caption.
class MonitoredHostDelegate : public HostRowDelegate
{
    Q_OBJECT

public:
    explicit MonitoredHostDelegate(const ListTouchInput *touch, QObject *parent = nullptr);

    CustomCellForMonitoringHosts &filledCell(const QModelIndex &index, int width) const;

protected:
    void fill(const QModelIndex &index) const override;

private:
    MonitoredHostDelegate(CustomCellForMonitoringHosts *cell, const ListTouchInput *touch, QObject *parent);

    CustomCellForMonitoringHosts *m_cell;
    QColor m_hostColor;
    QColor m_captionColor;
    QColor m_badgeColor;
};
