#pragma once

#include <monitor/AppServices.h>
#include <platform/ScreenController.h>
#include <tests/store/StoreTestSupport.h>
#include <tests/support/CannedHttpsServer.h>

#include <memory>

class HostListScreen;
class NavigationController;
class QAbstractItemModel;
class QListView;

// The app's services over real parts, pointed at the canned check service on loopback: the
// store on the test's own file (new for each ScreenServices), an HTTPS session that trusts
// only the test CA, and a clock that stands at `now`.
class ScreenServices
{
public:
    ScreenServices();
    ~ScreenServices();

    AppServices &services() { return *m_services; }
    SavedHostManager &manager() { return m_services->savedHostManager; }
    CheckState &state() { return m_services->checkState; }
    CannedHttpsServer &server() { return m_server; }
    QList<QSslCertificate> trustedCertificateAuthorities() const { return { m_pki.ca().certificate }; }

    // The request target of a check of the host.
    QString checkTarget(const QString &host, CheckKind kind = CheckKind::UserCheck) const;

    // A stored record with every value set, as the result screen leaves one.
    CheckedHost addHost(const QString &name, bool checked, bool monitoring, const QDateTime &expiresOn,
        const QDateTime &lastChecked);

    QDateTime now = testEpoch;

private:
    TestPki m_pki;
    CannedHttpsServer m_server;
    std::unique_ptr<AppServices> m_services;
};

// A screen as the root of a window of the app's size, with "goToResult" leading to a stand-in
// that records each opening. A list screen's table model is checked throughout.
class ShownScreen
{
public:
    explicit ShownScreen(ScreenController *screen);
    ~ShownScreen();

    NavigationController &navigation() { return *m_navigation; }
    // Screens opened with "goToResult".
    int resultsOpened() const { return m_resultsOpened; }
    // Hides and shows the window, so that the screen disappears and appears again.
    void reappear();

private:
    std::unique_ptr<NavigationController> m_navigation;
    int m_resultsOpened = 0;
};

// The host of each row.
QStringList rowHosts(const QAbstractItemModel &model);
QStringList rowHosts(const QListView &list);
// Each row of the model as its values in `roles`, joined by " | ".
QStringList modelContents(const QAbstractItemModel &model, const QList<int> &roles);
// Taps the row as a user would.
void tapRow(QListView &list, int row);
// Swipes the row to the left across the list with the pointer, which performs its trailing
// action, and gives the action's title.
QString swipeAwayRow(HostListScreen &screen, int row);
// Presents the information page of that title over `root`, trusting the test CA, and waits
// until its web view has loaded; false when it does not load.
bool presentLoadedInfoPage(ScreenController &root, ScreenServices &services, const QString &pageTitle);
