#pragma once

// ScreenController hands out its navigation controller through a guarded pointer, which
// needs the complete class.
#include <platform/NavigationController.h>
#include <platform/ScreenController.h>
#include <ui/ScreenInputs.h>

#include <QColor>
#include <QLatin1StringView>

class CheckFlow;
class HostListModel;
class ListTouchInput;
class LoadingOverlay;
class QLabel;
class QListView;

// What the history and the monitoring list share: a list view over a model that reads the
// store whenever the view asks; rows that take taps, a trailing swipe action and pulls
// (ListTouchInput); a notice shown while the list is empty; and the re-check of a tapped
// row's host under the loading overlay.
class HostListScreen : public ScreenController
{
    Q_OBJECT

public:
    QListView *tableView() const { return m_tableView; }
    HostListModel *model() const { return m_model; }
    ListTouchInput *touchInput() const { return m_touch; }
    QLabel *emptyNotification() const { return m_emptyNotification; }
    const LoadingOverlay &loadingOverlay() const;

    // What pulling the list down (or F5) does.
    virtual void reloadTableData() = 0;
    void hideLoadingBackground();
    // A tap on the row: checks its host again and opens the result.
    void didSelectRow(int row);

protected:
    HostListScreen(CheckRequests checks, SavedHosts hosts, QWidget *parent = nullptr);

    // The interface file's list and notice, and the model of this list, which the screen takes.
    void setUpList(QListView *tableView, QLabel *emptyNotification, HostListModel *model);
    // The swipe action that takes a row out of this list, then calls `removed`.
    void setRemovalAction(const QString &title, const QColor &color, std::function<void()> removed);
    // Shows the notice exactly when the list has no rows.
    void showEmptyNotificationFor(qsizetype rowCount);

    SavedHosts m_hosts;

private:
    QListView *m_tableView = nullptr;
    QLabel *m_emptyNotification = nullptr;
    HostListModel *m_model = nullptr;
    ListTouchInput *m_touch = nullptr;
    CheckFlow *m_checkFlow;
};

inline constexpr QLatin1StringView recheckFailedTitle { "Check Failed" };
inline constexpr QLatin1StringView okTitle { "OK" };
