#pragma once

#include <QAbstractListModel>

#include <optional>

class CheckedHost;
class ExpiryReminders;
class SavedHostManager;

// A list of the store's hosts as a Qt model. It keeps nothing: the row count and every value
// are asked of the store at the moment the view needs them, so a row shows the record at its
// position in the store's current order. A removal goes through removeRows, which tells the
// views before the store changes, as Qt's views expect.
class HostListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Every value of the row, of roleNames(), from one read of its record: what a delegate
    // that draws the whole row asks.
    QMap<int, QVariant> itemData(const QModelIndex &index) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

    // Tells the views that any row may have changed, come or gone.
    void reload();

protected:
    HostListModel(SavedHostManager &hosts, ExpiryReminders &reminders, QObject *parent = nullptr);

    virtual qsizetype hostCount() const = 0;
    virtual CheckedHost hostAt(int row) const = 0;
    // Takes the row's host out of this list in the store.
    virtual void removeHost(int row) = 0;
    // A value of the host other than its name (DisplayRole), which the base gives; roleNames()
    // names the roles that have one.
    virtual QVariant hostData(const CheckedHost &host, int role) const = 0;

    SavedHostManager &m_hosts;
    // Removing a monitored host also takes its pending reminder.
    ExpiryReminders &m_reminders;

private:
    // A view asks for the row count on every index it makes, many times a frame: the count is
    // read from the store once per reset or removal, when the views are told it changed.
    mutable std::optional<int> m_rowCount;
};
