#include "Segues.h"

#include "CheckedHosts.h"
#include "InfoPage.h"
#include "MonitoringHosts.h"
#include "ResultViewController.h"
#include "SettingsViewController.h"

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
