#include "MonitoringHosts.h"
#include "ui_MonitoringHosts.h"

#include "AppServices.h"
#include "CheckVerdict.h"
#include "CustomCellForMonitoringHosts.h"
#include "MonitoringToggle.h"
#include "NavigationItem.h"
#include "OrphanFunctions.h"
#include "RefreshControl.h"
#include "SavedHostManager.h"
#include "TableView.h"
#include "Theme.h"
#include "View.h"
#include "timeAgoText.h"

#include <QAction>

namespace {

constexpr qint64 firstDayCountNotShown = 1000;

QString optionalDateText(const std::optional<QDateTime> &date)
{
    return date ? dateToString(*date) : QString();
}

QString daysBadgeText(const std::optional<QDateTime> &expiresOn, const QDateTime &now)
{
    if (!expiresOn)
        return {};
    const qint64 days = daysUntil(*expiresOn, now);
    return days < firstDayCountNotShown ? QString::number(days) : QString(manyDaysBadgeText);
}

} // namespace

MonitoringHosts::MonitoringHosts(AppServices &services, QWidget *parent)
    : HostListScreen(services, parent)
    , m_ui(std::make_unique<Ui::MonitoringHosts>())
{
    m_ui->setupUi(this);
    setTitle(windowTitle());
    setUpList(m_ui->tableView, m_ui->emptyNotification, [] { return new CustomCellForMonitoringHosts; });
    navigationItem()->setRightBarButtonItems({ m_ui->refreshAllAction });
    connect(
        m_ui->refreshAllAction, &QAction::triggered, this, [this] { refreshAll(m_ui->refreshAllAction); });
}

MonitoringHosts::~MonitoringHosts() = default;

void MonitoringHosts::viewDidLoad()
{
    HostListScreen::viewDidLoad();
    updateEmptyNotification();
}

void MonitoringHosts::viewWillAppear(bool /*animated*/)
{
    updateEmptyNotification();
    tableView()->reloadData();
    m_services.notificationCenter.setApplicationIconBadgeNumber(0);
}

void MonitoringHosts::refreshAll(QObject * /*sender*/)
{
    reloadTableData();
}

void MonitoringHosts::reloadTableData()
{
    m_services.savedHostRecheck.recheckMonitoredHosts();
    updateEmptyNotification();
    tableView()->reloadData();
    refreshControl()->endRefreshing();
}

int MonitoringHosts::numberOfRows(TableView & /*tableView*/)
{
    return int(m_services.savedHostManager.monitoredHostCount());
}

ListCell *MonitoringHosts::cellForRow(TableView &tableView, int row)
{
    auto *cell
        = static_cast<CustomCellForMonitoringHosts *>(tableView.dequeueReusableCell(hostCellIdentifier));
    const CheckedHost host = m_services.savedHostManager.monitoredHostAt(row);
    if (!host.isNull())
        fillCell(*cell, host);
    return cell;
}

void MonitoringHosts::fillCell(CustomCellForMonitoringHosts &cell, const CheckedHost &host) const
{
    cell.host->setText(host.hostName());
    const std::optional<QDateTime> lastChecked = host.lastChecked();
    cell.checkedTime->setText(lastChecked ? timeAgoText(*lastChecked, m_services.clock()) : QString());
    cell.issuerName->setText(host.issuer().value_or(QString()));
    cell.issuedOn->setText(issuedPrefix + optionalDateText(host.issuedOn()));
    const std::optional<QDateTime> expiresOn = host.expiresOn();
    cell.expiresOn->setText(expiresPrefix + optionalDateText(expiresOn));
    cell.daysToExpiry->setText(daysBadgeText(expiresOn, m_services.clock()));

    // A record without an expiry has no status: it keeps the look of the interface file.
    if (!expiresOn)
        return;
    const ExpiryCategory status = monitoringStatus(*expiresOn, m_services.clock());
    const QColor color = Theme::toColor(expiryCategoryColor(status));
    setTextColor(cell.host, color);
    setTextColor(cell.daysToExpiryLabel, color);
    setBackgroundColor(cell.daysToExpiry, color);
    const bool expired = status == ExpiryCategory::Expired;
    setAlpha(cell.daysToExpiryLabel, expired ? 0 : 1);
    if (expired)
        cell.daysToExpiry->setText(expiredBadgeText);
}

QString MonitoringHosts::hostOfCell(const ListCell &cell) const
{
    return static_cast<const CustomCellForMonitoringHosts &>(cell).host->text();
}

SwipeActionsConfiguration MonitoringHosts::trailingSwipeActions(TableView & /*tableView*/, int row)
{
    return { removalAction(
        removeActionTitle, row,
        [this](qsizetype index) {
            MonitoringToggle(m_services.savedHostManager, m_services.expiryReminders)
                .removeMonitoredHost(index);
        },
        [this] { updateEmptyNotification(); }) };
}

void MonitoringHosts::updateEmptyNotification()
{
    showEmptyNotificationFor(m_services.savedHostManager.monitoredHostCount());
}
