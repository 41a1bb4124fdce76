/*
 * Builds the monitoring screen on top of the shared host-list screen: the constructor sets up the
 * form, hands the list a MonitoredHostsModel and a MonitoredHostDelegate, and wires the removal
 * action and the refresh button. Refreshing asks SavedHostRecheck to re-check the monitored hosts
 * and then reloads the model at once from the stored values. The empty-list notice is worked out
 * again from the manager's monitored count on load, on appearing, on refresh and after each
 * removal.
 */
#include <ui/MonitoringHosts.h>
#include "ui_MonitoringHosts.h"

#include <monitor/SavedHostRecheck.h>
#include <platform/ListTouchInput.h>
#include <platform/NavigationItem.h>
#include <platform/NotificationCenter.h>
#include <store/SavedHostManager.h>
#include <ui/MonitoredHostDelegate.h>
#include <ui/MonitoredHostsModel.h>

#include <QAction>

namespace {

// The toolkit's standard red of a destructive action.
const QColor removeActionColor = QColor::fromRgbF(1.0f, 0.23f, 0.19f);

} // namespace

MonitoringHosts::MonitoringHosts(CheckRequests checks, SavedHosts hosts, SavedHostRecheck &recheck,
    NotificationCenter &notifications, Clock clock, QWidget *parent)
    : HostListScreen(checks, hosts, parent)
    , m_ui(std::make_unique<Ui::MonitoringHosts>())
    , m_recheck(recheck)
    , m_notifications(notifications)
{
    // setupUi must run first, because the title, the list and the action below all read the form's
    // widgets.
    m_ui->setupUi(this);
    setTitle(windowTitle());
    setUpList(m_ui->tableView, m_ui->emptyNotification,
        new MonitoredHostsModel(hosts.manager, hosts.reminders, std::move(clock)));
    m_delegate = new MonitoredHostDelegate(touchInput(), this);
    m_ui->tableView->setItemDelegate(m_delegate);
    // After each removal the empty notice is recomputed, so removing the last host brings it up.
    setRemovalAction(removeActionTitle, removeActionColor, [this] { updateEmptyNotification(); });
    navigationItem()->setRightBarButtonItems({ m_ui->refreshAllAction });
    connect(
        m_ui->refreshAllAction, &QAction::triggered, this, [this] { refreshAll(m_ui->refreshAllAction); });
}

MonitoringHosts::~MonitoringHosts() = default;

void MonitoringHosts::viewDidLoad()
{
    updateEmptyNotification();
}

void MonitoringHosts::viewWillAppear(bool /*animated*/)
{
    updateEmptyNotification();
    model()->reload();
    // Appearing clears the number on the app icon's badge.
    m_notifications.setApplicationIconBadgeNumber(0);
}

void MonitoringHosts::refreshAll(QObject * /*sender*/)
{
    reloadTableData();
}

void MonitoringHosts::reloadTableData()
{
    m_recheck.recheckMonitoredHosts();
    updateEmptyNotification();
    model()->reload();
}

void MonitoringHosts::updateEmptyNotification()
{
    showEmptyNotificationFor(m_hosts.manager.monitoredHostCount());
}
