#include <ui/Segues.h>

#include <ui/CheckedHosts.h>
#include <ui/InfoPage.h>
#include <ui/MonitoringHosts.h>
#include <ui/ResultViewController.h>
#include <ui/SettingsViewController.h>

SegueTable appSegues(AppServices &services)
{
    SegueTable segues;
    segues.add({ goToResultSegue, SeguePresentation::Push,
        [&services] { return new ResultViewController(services); } });
    segues.add({ goToCheckedHostsSegue, SeguePresentation::Push,
        [&services] { return new CheckedHosts(services); } });
    segues.add({ goToMonitoringHostsSegue, SeguePresentation::Push,
        [&services] { return new MonitoringHosts(services); } });
    segues.add(
        { goToInfoPageSegue, SeguePresentation::Push, [&services] { return new InfoPage(services); } });
    segues.add({ goToSettingsSegue, SeguePresentation::Push,
        [&services] { return new SettingsViewController(services); } });
    return segues;
}
