#pragma once

#include <ui/CustomCellForMonitoringHosts.h>
#include <ui/HostRowDelegate.h>

// Draws a monitoring row: host, issuer, dates and time since the last check, and the days
// badge. The status colour is the badge's background and the colour of the host and the
// badge's caption; the badge's text is white on it. An expired row shows "EXPIRED" without
// the caption. A host whose latest re-check gave no certificate shows since when and why in
// the expired colour, in place of the time of its last check, its stored values greyed.
class MonitoredHostDelegate : public HostCellDelegate<CustomCellForMonitoringHosts>
{
    Q_OBJECT

public:
    explicit MonitoredHostDelegate(const ListTouchInput *touch, QObject *parent = nullptr);

protected:
    void fill(const QModelIndex &index) const override;

private:
    void showNoAnswer(const QString &since, const QString &reason) const;

    QColor m_hostColor;
    QColor m_captionColor;
    QColor m_badgeColor;
};
