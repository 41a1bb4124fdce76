#pragma once

#include <ui/HostListModel.h>

// The history: hosts in the order the store gives them, the most recently checked first,
// each with whether it is also monitored (HostListRole::Monitored).
class CheckedHostsModel : public HostListModel
{
    Q_OBJECT

public:
    CheckedHostsModel(SavedHostManager &hosts, ExpiryReminders &reminders, QObject *parent = nullptr);

    QHash<int, QByteArray> roleNames() const override;

protected:
    qsizetype hostCount() const override;
    CheckedHost hostAt(int row) const override;
    void removeHost(int row) override;
    QVariant hostData(const CheckedHost &host, int role) const override;
};
