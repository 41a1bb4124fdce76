#pragma once

#include <ui/HostListScreen.h>

#include <QLatin1StringView>

#include <memory>

namespace Ui {
class CheckedHosts;
}
class CheckedHostDelegate;

inline constexpr QLatin1StringView removeAllTitle { "Remove All" };
inline constexpr QLatin1StringView removeAllMessage {
    "Are you sure you want to empty your entire SSL check history?"
};
inline constexpr QLatin1StringView yesTitle { "Yes" };
inline constexpr QLatin1StringView noTitle { "No" };
inline constexpr QLatin1StringView deleteActionTitle { "Delete" };

// The check history: one row per checked host, the most recently checked first, each with
// an eye that is open while the host is also monitored. A tap checks the row's host again
// and opens its result; "Delete" takes one host out of the history, "Remove All" (after a
// confirmation) every host. Hosts that are monitored stay in the monitoring list.
class CheckedHosts : public HostListScreen
{
    Q_OBJECT

public:
    CheckedHosts(CheckRequests checks, SavedHosts hosts, QWidget *parent = nullptr);
    ~CheckedHosts() override;

    void backButton(QObject *sender);
    void deleteAll(QObject *sender);
    // Reloads the list; nothing is requested.
    void reloadTableData() override;
    void refreshTable();

    CheckedHostDelegate *delegate() const { return m_delegate; }

protected:
    void viewWillAppear(bool animated) override;

private:
    void updateEmptyNotification();
    void confirmRemoveAll();
    void removeAllHosts();

    std::unique_ptr<Ui::CheckedHosts> m_ui;
    CheckedHostDelegate *m_delegate;
};
