/*
 * Connects every screen to the app's services. Each make function builds one screen with only the
 * parts of AppServices that it needs, and appSegues maps each segue name to a pushed screen that
 * is built when the segue runs. Only the home screen is given the table here. The lambdas capture
 * services by reference, so AppServices must outlive the table and every screen built from it.
 */
#include <ui/Segues.h>

#include <monitor/AppServices.h>
#include <ui/CheckedHosts.h>
#include <ui/InfoPage.h>
#include <ui/MonitoringHosts.h>
#include <ui/ResultViewController.h>
#include <ui/SettingsViewController.h>
#include <ui/ViewController.h>

CheckRequests checkRequestsOf(AppServices &services)
{
    // The service address is passed by reference, so a screen reads the current one at each check,
    // including one saved later in Settings.
    return { services.session, services.checkState, services.checkServiceBaseUrl };
}

SavedHosts savedHostsOf(AppServices &services)
{
    return { services.savedHostManager, services.expiryReminders };
}

SegueTable appSegues(AppServices &services)
{
    // Each entry builds a new screen every time its segue runs, so no screen state survives from
    // one visit to the next.
    SegueTable segues;
    segues.add(
        { goToResultSegue, SeguePresentation::Push, [&services] { return makeResultScreen(services); } });
    segues.add({ goToCheckedHostsSegue, SeguePresentation::Push,
        [&services] { return makeCheckedHosts(services); } });
    segues.add({ goToMonitoringHostsSegue, SeguePresentation::Push,
        [&services] { return makeMonitoringHosts(services); } });
    segues.add(
        { goToInfoPageSegue, SeguePresentation::Push, [&services] { return makeInfoPage(services); } });
    segues.add(
        { goToSettingsSegue, SeguePresentation::Push, [&services] { return makeSettingsScreen(services); } });
    return segues;
}

ViewController *makeHomeScreen(AppServices &services)
{
    auto *home
        = new ViewController(checkRequestsOf(services), services.savedHostManager, services.savedHostRecheck);
    home->setSegueTable(appSegues(services));
    return home;
}

ResultViewController *makeResultScreen(AppServices &services)
{
    return new ResultViewController(savedHostsOf(services), services.clock);
}

CheckedHosts *makeCheckedHosts(AppServices &services)
{
    return new CheckedHosts(checkRequestsOf(services), savedHostsOf(services));
}

MonitoringHosts *makeMonitoringHosts(AppServices &services)
{
    return new MonitoringHosts(checkRequestsOf(services), savedHostsOf(services), services.savedHostRecheck,
        services.notificationCenter, services.clock);
}

InfoPage *makeInfoPage(AppServices &services)
{
    return new InfoPage(services.infoPagesBaseUrl);
}

SettingsViewController *makeSettingsScreen(AppServices &services)
{
    // Saving in Settings calls back into the services, which is how the running app switches to
    // another check service.
    return new SettingsViewController(services.session, services.checkServiceBaseUrl,
        [&services](const QString &url) { services.useCheckService(url); });
}
