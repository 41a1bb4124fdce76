/*
 * Wires a host list screen together. setUpList gives the model to the view and attaches
 * ListTouchInput, so a tap reaches didSelectRow and a pull reaches reloadTableData.
 * setRemovalAction adds the swipe that removes a row; it uses m_touch, so it must follow
 * setUpList. Re-checks go through CheckFlow, whose failures come back as an alert.
 */
#include <ui/HostListScreen.h>

#include <platform/AlertController.h>
#include <platform/ListTouchInput.h>
#include <ui/CheckFlow.h>
#include <ui/HostListModel.h>

#include <QLabel>
#include <QListView>

HostListScreen::HostListScreen(CheckRequests checks, SavedHosts hosts, QWidget *parent)
    : ScreenController(parent)
    , m_hosts(hosts)
    , m_checkFlow(new CheckFlow(*this, checks.session, checks.checkState, checks.serviceBaseUrl))
{
    // Any failure of a re-check is shown as an alert with a single OK action.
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

void HostListScreen::setUpList(QListView *tableView, QLabel *emptyNotification, HostListModel *model)
{
    m_tableView = tableView;
    m_emptyNotification = emptyNotification;
    m_model = model;
    // The screen becomes the model's QObject parent, so the model is deleted with the screen.
    m_model->setParent(this);
    m_tableView->setModel(m_model);
    // Every row has the height of the list's cell form: the view asks the delegate once.
    m_tableView->setUniformItemSizes(true);
    m_touch = new ListTouchInput(*m_tableView);
    connect(m_touch, &ListTouchInput::rowTapped, this, &HostListScreen::didSelectRow);
    connect(m_touch, &ListTouchInput::refreshRequested, this, &HostListScreen::reloadTableData);
}

void HostListScreen::setRemovalAction(
    const QString &title, const QColor &color, std::function<void()> removed)
{
    m_touch->setTrailingAction({ title, color, [this, removed = std::move(removed)](int row) {
                                    // removeRows tells the view before the store changes;
                                    // `removed` runs after it, whatever removeRows returned.
                                    m_model->removeRows(row, 1);
                                    removed();
                                } });
}

void HostListScreen::didSelectRow(int row)
{
    // The row's DisplayRole text, which the model gives with layout controls shown.
    const QString host = m_model->index(row, 0).data().toString();
    // A blank row has no host to check.
    if (!host.isEmpty())
        m_checkFlow->check(host, m_tableView);
}

void HostListScreen::showEmptyNotificationFor(qsizetype rowCount)
{
    m_emptyNotification->setHidden(rowCount >= 1);
}
