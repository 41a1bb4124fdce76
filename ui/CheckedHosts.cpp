#include "CheckedHosts.h"
#include "ui_CheckedHosts.h"

#include "AlertController.h"
#include "AppServices.h"
#include "CustomCellForCheckedHosts.h"
#include "Dispatch.h"
#include "Images.h"
#include "MonitoringToggle.h"
#include "NavigationItem.h"
#include "RefreshControl.h"
#include "SavedHostManager.h"
#include "TableView.h"
#include "closeScreen.h"

#include <QAction>

namespace {

const QString eyeOpenImage = QStringLiteral("ico_eye_open.png");
const QString eyeClosedOffImage = QStringLiteral("ico_eye_close_off.png");

} // namespace

CheckedHosts::CheckedHosts(AppServices &services, QWidget *parent)
    : HostListScreen(services, parent)
    , m_ui(std::make_unique<Ui::CheckedHosts>())
{
    m_ui->setupUi(this);
    setTitle(windowTitle());
    setUpList(m_ui->tableView, m_ui->emptyNotification, [] { return new CustomCellForCheckedHosts; });
    navigationItem()->setRightBarButtonItems({ m_ui->deleteAllAction });
    connect(m_ui->deleteAllAction, &QAction::triggered, this, [this] { deleteAll(m_ui->deleteAllAction); });
}

CheckedHosts::~CheckedHosts() = default;

void CheckedHosts::viewWillAppear(bool /*animated*/)
{
    updateEmptyNotification();
    tableView()->reloadData();
}

void CheckedHosts::backButton(QObject * /*sender*/)
{
    closeScreen(*this);
}

void CheckedHosts::deleteAll(QObject * /*sender*/)
{
    confirmRemoveAll();
}

void CheckedHosts::reloadTableData()
{
    tableView()->reloadData();
    refreshControl()->endRefreshing();
}

void CheckedHosts::refreshTable()
{
    tableView()->reloadData();
}

int CheckedHosts::numberOfRows(TableView & /*tableView*/)
{
    return int(m_services.savedHostManager.checkedHostCount());
}

ListCell *CheckedHosts::cellForRow(TableView &tableView, int row)
{
    auto *cell = static_cast<CustomCellForCheckedHosts *>(tableView.dequeueReusableCell(hostCellIdentifier));
    const CheckedHost host = m_services.savedHostManager.checkedHostAt(row);
    if (host.isNull())
        return cell;
    cell->host->setText(host.hostName());
    // There is one record per host name, so its own flag answers what a look-up of the shown
    // name would, without another query for every row that scrolls into view.
    const bool monitored = host.isMonitoring();
    cell->monitoringStatus->setImage(imageNamed(monitored ? eyeOpenImage : eyeClosedOffImage));
    cell->setAccessoryType(ListCell::AccessoryType::DisclosureIndicator);
    return cell;
}

QString CheckedHosts::hostOfCell(const ListCell &cell) const
{
    return static_cast<const CustomCellForCheckedHosts &>(cell).host->text();
}

SwipeActionsConfiguration CheckedHosts::trailingSwipeActions(TableView & /*tableView*/, int row)
{
    ContextualAction remove = removalAction(
        deleteActionTitle, row,
        [this](qsizetype index) {
            MonitoringToggle(m_services.savedHostManager, m_services.expiryReminders)
                .removeCheckedHost(index);
        },
        [this] { updateEmptyNotification(); });
    remove.backgroundColor = QColor::fromRgbF(1, 0, 0, 1);
    return { remove };
}

void CheckedHosts::updateEmptyNotification()
{
    tableView()->reloadData();
    showEmptyNotificationFor(m_services.savedHostManager.checkedHostCount());
}

void CheckedHosts::confirmRemoveAll()
{
    AlertController alert(removeAllTitle, removeAllMessage);
    alert.addAction(yesTitle, AlertController::ActionStyle::Default, [screen = QPointer(this)] {
        if (screen)
            screen->removeAllHosts();
    });
    alert.addAction(noTitle, AlertController::ActionStyle::Cancel);
    alert.present(this);
}

void CheckedHosts::removeAllHosts()
{
    DispatchGroup group;
    MonitoringToggle removal(m_services.savedHostManager, m_services.expiryReminders);
    for (const CheckedHost &host : m_services.savedHostManager.fetchCheckedHosts()) {
        group.enter();
        removal.removeFromHistory(host);
        group.leave();
    }
    group.notify([screen = QPointer(this)] {
        if (screen)
            screen->updateEmptyNotification();
    });
}
