#include "Segues.h"

#include "PlaceholderScreen.h"
#include "ResultViewController.h"

SegueTable appSegues(AppServices &services)
{
    SegueTable segues;
    segues.add({ goToResultSegue, SeguePresentation::Push,
        [&services] { return new ResultViewController(services); } });
    segues.add({ goToCheckedHostsSegue, SeguePresentation::Push,
        [] { return new PlaceholderScreen(QStringLiteral("History")); } });
    segues.add({ goToMonitoringHostsSegue, SeguePresentation::Push,
        [] { return new PlaceholderScreen(QStringLiteral("Monitoring")); } });
    segues.add({ goToInfoPageSegue, SeguePresentation::Push,
        [] { return new PlaceholderScreen(QStringLiteral("Information")); } });
    return segues;
}
