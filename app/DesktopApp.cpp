#include "DesktopApp.h"

#include "AppDelegate.h"
#include "AppServices.h"
#include "CheckExchange.h"
#include "ExpiryReminders.h"
#include "HostDataModel.h"
#include "NavigationController.h"
#include "NotificationCenter.h"
#include "SavedHostManager.h"
#include "SavedHostRecheck.h"
#include "ScreenGlobals.h"
#include "Segues.h"
#include "Theme.h"
#include "UrlSession.h"
#include "ViewController.h"

#include <QApplication>

namespace {

const QString appName = QStringLiteral("Kestrave");

// "Kestrave", or "Kestrave (3)" while reminders have raised the badge.
QString windowTitleFor(int badgeNumber)
{
    return badgeNumber == 0 ? appName : QStringLiteral("%1 (%2)").arg(appName).arg(badgeNumber);
}

} // namespace

int runDesktopApp(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(appName);
    QApplication::setApplicationName(appName);
    Theme::apply(app);

    AppDelegate delegate;
    UrlSession session(appTrustedCaCertificates());
    CheckState checkState;
    const Clock clock = systemClock();
    SavedHostManager hosts(delegate, clock);
    NotificationCenter notifications(storeFilePath(HostData::containerName), clock);
    ExpiryReminders reminders(notifications, clock);
    SavedHostRecheck recheck(session, checkState, hosts, clock);
    AppServices services { session, checkState, hosts, reminders, notifications, recheck, clock };

    auto *home = new ViewController(services);
    home->setSegueTable(appSegues(services));
    NavigationController window(home);
    window.setFixedSize(int(screenWidth), int(screenHeight));
    window.setWindowTitle(windowTitleFor(notifications.applicationIconBadgeNumber()));
    QObject::connect(&notifications, &NotificationCenter::applicationIconBadgeNumberChanged, &window,
        [&window](int number) { window.setWindowTitle(windowTitleFor(number)); });
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, [&delegate] { delegate.applicationWillTerminate(); });
    window.show();
    return QApplication::exec();
}
