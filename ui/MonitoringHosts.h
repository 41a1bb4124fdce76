#pragma once

#include "HostListScreen.h"

#include <QLatin1StringView>

#include <memory>

namespace Ui {
class MonitoringHosts;
}
class CheckedHost;
class CustomCellForMonitoringHosts;

inline constexpr QLatin1StringView removeActionTitle { "Remove" };
inline constexpr QLatin1StringView issuedPrefix { "Issued:  " };
inline constexpr QLatin1StringView expiresPrefix { "Expires: " };
inline constexpr QLatin1StringView expiredBadgeText { "EXPIRED" };
inline constexpr QLatin1StringView manyDaysBadgeText { "999+" };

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
    explicit MonitoringHosts(AppServices &services, QWidget *parent = nullptr);
    ~MonitoringHosts() override;

    void refreshAll(QObject *sender);
    void reloadTableData() override;

    int numberOfRows(TableView &tableView) override;
    ListCell *cellForRow(TableView &tableView, int row) override;
    SwipeActionsConfiguration trailingSwipeActions(TableView &tableView, int row) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    QString hostOfCell(const ListCell &cell) const override;

private:
    void updateEmptyNotification();
    void fillCell(CustomCellForMonitoringHosts &cell, const CheckedHost &host) const;

    std::unique_ptr<Ui::MonitoringHosts> m_ui;
};
