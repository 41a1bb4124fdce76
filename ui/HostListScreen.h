#pragma once

// ScreenController hands out its navigation controller through a guarded pointer, which
// needs the complete class.
#include "NavigationController.h"
#include "ScreenController.h"
#include "TableCellPool.h"
#include "TableViewDataSource.h"
#include "TableViewDelegate.h"

#include <QLatin1StringView>

class CheckFlow;
class LoadingOverlay;
class QLabel;
class RefreshControl;
class TableView;
class AppServices;

// What the history and the monitoring list share: a table whose rows are read from the
// store whenever it asks, with a pull-to-refresh control and no separators below the last
// row; a notice shown while the list is empty; and the re-check of a tapped row's host,
// with the row's cell as the sender of the result screen's segue. A re-check that gets no
// answer says why in an alert; an answer without a certificate leaves the list as it is.
class HostListScreen : public ScreenController, public TableViewDataSource, public TableViewDelegate
{
    Q_OBJECT

public:
    TableView *tableView() const { return m_tableView; }
    QLabel *emptyNotification() const { return m_emptyNotification; }
    RefreshControl *refreshControl() const { return m_refreshControl; }
    const LoadingOverlay &loadingOverlay() const;

    // What pulling the list down does.
    virtual void reloadTableData() = 0;
    void hideLoadingBackground();

    void didSelectRow(TableView &tableView, int row) override;

protected:
    explicit HostListScreen(AppServices &services, QWidget *parent = nullptr);

    // The interface file's table and notice; cells of the list's kind are made by `cells`.
    void setUpList(TableView *tableView, QLabel *emptyNotification, TableCellPool::Factory cells);
    void viewDidLoad() override;

    // The text of the host label of one of this list's cells.
    virtual QString hostOfCell(const ListCell &cell) const = 0;
    // Shows the notice exactly when the list has no rows.
    void showEmptyNotificationFor(qsizetype rowCount);
    // A destructive action that takes the row out of the store with `remove` and then out of
    // the table, and afterwards runs `removed`.
    ContextualAction removalAction(const QString &title, int row, std::function<void(qsizetype row)> remove,
        std::function<void()> removed);

    AppServices &m_services;

private:
    TableView *m_tableView = nullptr;
    QLabel *m_emptyNotification = nullptr;
    RefreshControl *m_refreshControl;
    void recheckHost(const QString &host, QObject *sender);

    CheckFlow *m_checkFlow;
};

inline const QString hostCellIdentifier = QStringLiteral("cell");
inline constexpr QLatin1StringView recheckFailedTitle { "Check Failed" };
inline constexpr QLatin1StringView okTitle { "OK" };
