#include "HostListScreen.h"

#include "AlertController.h"
#include "AppServices.h"
#include "CheckFlow.h"
#include "ListCell.h"
#include "RefreshControl.h"
#include "TableView.h"

#include <QLabel>

HostListScreen::HostListScreen(AppServices &services, QWidget *parent)
    : ScreenController(parent)
    , m_services(services)
    , m_refreshControl(new RefreshControl)
    , m_checkFlow(new CheckFlow(*this, services.session, services.checkState, services.checkServiceBaseUrl))
{
    connect(m_checkFlow, &CheckFlow::failed, this, [this](const QString &message) {
        AlertController alert(recheckFailedTitle, message);
        alert.addAction(okTitle, AlertController::ActionStyle::Cancel);
        alert.present(this);
    });
}

const LoadingOverlay &HostListScreen::loadingOverlay() const
{
    return m_checkFlow->overlay();
}

void HostListScreen::hideLoadingBackground()
{
    m_checkFlow->hideLoadingBackground();
}

void HostListScreen::setUpList(TableView *tableView, QLabel *emptyNotification, TableCellPool::Factory cells)
{
    m_tableView = tableView;
    m_emptyNotification = emptyNotification;
    m_tableView->registerCell(hostCellIdentifier, std::move(cells));
}

void HostListScreen::viewDidLoad()
{
    m_tableView->setDelegate(this);
    m_tableView->setDataSource(this);
    connect(m_refreshControl, &RefreshControl::valueChanged, this, &HostListScreen::reloadTableData);
    m_tableView->setRefreshControl(m_refreshControl);
    m_tableView->setTableFooterView(new QWidget);
}

void HostListScreen::didSelectRow(TableView &tableView, int row)
{
    ListCell *cell = tableView.cellForRow(row);
    if (!cell)
        return;
    const QString host = hostOfCell(*cell);
    // A blank row has no host to check.
    if (!host.isEmpty())
        recheckHost(host, cell);
}

void HostListScreen::recheckHost(const QString &host, QObject *sender)
{
    m_checkFlow->check(host, sender);
}

void HostListScreen::showEmptyNotificationFor(qsizetype rowCount)
{
    m_emptyNotification->setHidden(rowCount >= 1);
}

ContextualAction HostListScreen::removalAction(
    const QString &title, int row, std::function<void(qsizetype row)> remove, std::function<void()> removed)
{
    return ContextualAction(ContextualAction::Style::Destructive, title,
        [this, row, remove = std::move(remove), removed = std::move(removed)](
            const ContextualAction::Completion &completion) {
            remove(row);
            m_tableView->deleteRow(row, TableView::RowAnimation::Automatic);
            completion(true);
            removed();
        });
}
