/*
 * Helpers for screen tests. ScreenServices builds AppServices with a settable clock, the test CA,
 * and a canned HTTPS server serving both checks and info pages. ShownScreen shows a single screen
 * in a navigation controller with a stub results segue. The free functions read list models as
 * strings and drive lists and info pages the way a user would.
 */
#include <tests/ui/ScreenTestSupport.h>

#include <core/ServiceRequests.h>
#include <platform/ListTouchInput.h>
#include <platform/NavigationController.h>
#include <platform/WebView.h>
#include <store/HostDataModel.h>
#include <tests/support/ListDrag.h>
#include <tests/support/SqlFile.h>
#include <ui/HostListScreen.h>
#include <ui/InfoPage.h>
#include <ui/Segues.h>

#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

ScreenServices::ScreenServices()
    : m_server(m_pki)
{
    // Each test starts from no store at all, as on a first start of the app. The notification
    // centre opens the file as it is made.
    removeStoreFiles(storeFilePath(HostData::containerName));
    AppServices::Options options;
    // The clock returns the member now at each call, so a test moves the app's time by assigning
    // to it.
    options.clock = [this] { return now; };
    options.trustedCas = { m_pki.ca().certificate };
    options.checkServiceBaseUrl = m_server.baseUrl();
    options.infoPagesBaseUrl = m_server.baseUrl();
    // A stop requested by the store aborts the whole test run at once, reporting the status.
    options.stop = [](int status, const QString &) { qFatal("the store stopped the app with %d", status); };
    m_services = std::make_unique<AppServices>(options);
}

ScreenServices::~ScreenServices() = default;

QString ScreenServices::checkTarget(const QString &host, CheckKind kind) const
{
    // Builds the full encoded URL and cuts the base URL's characters off the front, leaving what
    // follows the base.
    return checkRequestUrl(host, kind, m_server.baseUrl())
        .toString(QUrl::FullyEncoded)
        .mid(m_server.baseUrl().size());
}

CheckedHost ScreenServices::addHost(const QString &name, bool checked, bool monitoring,
    const QDateTime &expiresOn, const QDateTime &lastChecked)
{
    // The host is saved first and then fetched back, so the issuer, issue date and flags can be
    // set on the record before a second save. The issue date is 90 days before expiry.
    manager().saveCheck(name, serviceDate(expiresOn), lastChecked, true, true, false);
    CheckedHost host = manager().fetchHostsNamed(name).value(0);
    host.setIssuer(u"Test CA "_qs + name);
    host.setIssuedOn(expiresOn.addDays(-90));
    host.setChecked(checked);
    host.setMonitoring(monitoring);
    manager().saveChanges();
    return host;
}

ShownScreen::ShownScreen(ScreenController *screen)
{
    SegueTable segues;
    // Opening a result pushes a bare ScreenController and counts the opening. Tests can thus see
    // that the segue ran without building a real result screen.
    segues.add({ goToResultSegue, SeguePresentation::Push, [this] {
                    ++m_resultsOpened;
                    return new ScreenController;
                } });
    screen->setSegueTable(segues);
    // A host list's model is checked by QAbstractItemModelTester for as long as the list exists,
    // since the list is the tester's parent. Any broken model rule fails the test.
    if (auto *list = qobject_cast<HostListScreen *>(screen))
        new QAbstractItemModelTester(
            list->tableView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, list);
    m_navigation = std::make_unique<NavigationController>(screen);
    m_navigation->resize(390, 844);
    m_navigation->show();
    // A window that is never exposed only produces a warning, so the test goes on.
    if (!QTest::qWaitForWindowExposed(m_navigation.get()))
        qWarning("the window was not exposed");
}

ShownScreen::~ShownScreen() = default;

void ShownScreen::reappear()
{
    // Hiding and then showing the window gives the screen new hide and show events without
    // rebuilding it.
    m_navigation->hide();
    m_navigation->show();
    if (!QTest::qWaitForWindowExposed(m_navigation.get()))
        qWarning("the window was not exposed");
}

QStringList rowHosts(const QAbstractItemModel &model)
{
    return modelContents(model, { Qt::DisplayRole });
}

QStringList rowHosts(const QListView &list)
{
    return rowHosts(*list.model());
}

QStringList modelContents(const QAbstractItemModel &model, const QList<int> &roles)
{
    QStringList contents;
    // Only column 0 is read. Each row's values for the given roles are joined with " | ", so two
    // roles giving "host" and "3 days" make "host | 3 days".
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList values;
        for (int role : roles)
            values << model.index(row, 0).data(role).toString();
        contents << values.join(u" | "_qs);
    }
    return contents;
}

void tapRow(QListView &list, int row)
{
    // Clicks the centre of the row's rectangle in viewport coordinates.
    const QRect rect = list.visualRect(list.model()->index(row, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
}

QString swipeAwayRow(HostListScreen &screen, int row)
{
    QListView &list = *screen.tableView();
    const QRect rect = list.visualRect(list.model()->index(row, 0));
    // The drag starts 10 px inside the row's right edge and ends 10 px from the viewport's left
    // edge at the same height, a leftward swipe across the row.
    const QPoint end(rect.right() - 10, rect.center().y());
    dragOnViewport(list, end, QPoint(10, end.y()));
    // Reports the title of the trailing action the touch input holds once the drag has ended.
    return screen.touchInput()->trailingAction().title;
}

bool presentLoadedInfoPage(ScreenController &root, ScreenServices &services, const QString &pageTitle)
{
    auto *page = makeInfoPage(services.services());
    page->setPageTitle(pageTitle);
    // The page's web view trusts the same CAs as the services, so pages from the canned server
    // load over HTTPS.
    page->webView()->setTrustedCertificateAuthorities(services.trustedCertificateAuthorities());
    // The spy exists before the page is presented, so a load that finishes during presentation is
    // still caught.
    QSignalSpy finished(page->webView(), &WebView::loadFinished);
    root.presentViewController(page, false);
    // Waits up to 30 s and returns true only if a load finished with its first argument true. Only
    // the first loadFinished signal is read.
    return finished.wait(30'000) && finished.first().first().toBool();
}
