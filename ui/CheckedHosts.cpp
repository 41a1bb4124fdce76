/*
 * The history screen. The constructor builds the form and hands the list, the empty-notification
 * label and a CheckedHostsModel to HostListScreen. It also installs the delegate, a red Delete
 * action and the Remove All button. Remove All asks a Yes/No question first; Yes runs
 * removeAllHosts, which takes each fetched host out of the history through MonitoringToggle and
 * then refreshes the list.
 */
#include <ui/CheckedHosts.h>
#include "ui_CheckedHosts.h"

#include <monitor/MonitoringToggle.h>
#include <platform/AlertController.h>
#include <platform/Dispatch.h>
#include <platform/ListTouchInput.h>
#include <platform/NavigationItem.h>
#include <store/SavedHostManager.h>
#include <ui/CheckedHostDelegate.h>
#include <ui/CheckedHostsModel.h>
#include <ui/closeScreen.h>

#include <QAction>

CheckedHosts::CheckedHosts(CheckRequests checks, SavedHosts hosts, QWidget *parent)
    : HostListScreen(checks, hosts, parent)
    , m_ui(std::make_unique<Ui::CheckedHosts>())
{
    m_ui->setupUi(this);
    setTitle(windowTitle());
    setUpList(
        m_ui->tableView, m_ui->emptyNotification, new CheckedHostsModel(hosts.manager, hosts.reminders));
    m_delegate = new CheckedHostDelegate(touchInput(), this);
    m_ui->tableView->setItemDelegate(m_delegate);
    // After each single removal the empty notification is refreshed, which also reloads the model.
    setRemovalAction(deleteActionTitle, QColor::fromRgbF(1, 0, 0, 1), [this] { updateEmptyNotification(); });
    navigationItem()->setRightBarButtonItems({ m_ui->deleteAllAction });
    connect(m_ui->deleteAllAction, &QAction::triggered, this, [this] { deleteAll(m_ui->deleteAllAction); });
}

CheckedHosts::~CheckedHosts() = default;

void CheckedHosts::viewWillAppear(bool /*animated*/)
{
    updateEmptyNotification();
    // Reloading on every appearance shows changes made while the screen was hidden.
    model()->reload();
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
    model()->reload();
}

void CheckedHosts::refreshTable()
{
    model()->reload();
}

void CheckedHosts::updateEmptyNotification()
{
    // The reload here means callers need no separate reload. The notification then follows the
    // store's count of checked hosts.
    model()->reload();
    showEmptyNotificationFor(m_hosts.manager.checkedHostCount());
}

void CheckedHosts::confirmRemoveAll()
{
    AlertController alert(removeAllTitle, removeAllMessage);
    // The QPointer makes Yes do nothing if the screen is gone by the time it is tapped.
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
    MonitoringToggle removal(m_hosts.manager, m_hosts.reminders);
    for (const CheckedHost &host : m_hosts.manager.fetchCheckedHosts()) {
        group.enter();
        removal.removeFromHistory(host);
        group.leave();
    }
    // Every enter in the loop is matched by a leave, so notify can run the guarded refresh once
    // all hosts are removed.
    group.notify([screen = QPointer(this)] {
        if (screen)
            screen->updateEmptyNotification();
    });
}
