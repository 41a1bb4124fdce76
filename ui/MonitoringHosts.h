#pragma once

#include <core/Clock.h>
#include <ui/HostListScreen.h>

#include <QLatin1StringView>

#include <memory>

namespace Ui {
class MonitoringHosts;
}
class MonitoredHostDelegate;
class NotificationCenter;
class SavedHostRecheck;

inline constexpr QLatin1StringView removeActionTitle { "Remove" };

// The monitoring list: one row per monitored host, the soonest expiry first, with its
// issuer, dates, time since the last check and a badge of the days left, coloured by how
// close the expiry is (counted from the services' clock). Refreshing starts the background
// re-check of every monitored host and shows the stored values at once; the re-check's
// answers show at the next reload. A tap checks the row's host again and opens its result;
// "Remove" takes a host out of monitoring. Showing the screen clears the app icon's badge.
class MonitoringHosts : public HostListScreen
{
    Q_OBJECT

public:
    MonitoringHosts(CheckRequests checks, SavedHosts hosts, SavedHostRecheck &recheck,
        NotificationCenter &notifications, Clock clock, QWidget *parent = nullptr);
    ~MonitoringHosts() override;

    void refreshAll(QObject *sender);
    void reloadTableData() override;

    MonitoredHostDelegate *delegate() const { return m_delegate; }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void updateEmptyNotification();

    std::unique_ptr<Ui::MonitoringHosts> m_ui;
    MonitoredHostDelegate *m_delegate;
    SavedHostRecheck &m_recheck;
    NotificationCenter &m_notifications;
};
