#include "DesktopApp.h"

#include "AppServices.h"
#include "NavigationController.h"
#include "Segues.h"
#include "Theme.h"
#include "ViewController.h"
#include "WindowSize.h"

#include <QApplication>
#include <QScreen>

namespace {

// "Kestrave", or "Kestrave (3)" while reminders have raised the badge.
QString windowTitleFor(int badgeNumber)
{
    return badgeNumber == 0 ? applicationName
                            : QStringLiteral("%1 (%2)").arg(applicationName).arg(badgeNumber);
}

// A title bar's height, until the window manager tells the real one.
constexpr int assumedFrameHeight = 40;

// Phone-wide, and as tall as the screen's free area lets the window and its frame be; the
// user may make it shorter, down to what the home screen needs.
void sizeToScreen(QWidget &window)
{
    window.setFixedWidth(windowWidth);
    window.setMinimumHeight(minimumWindowHeight);
    window.setMaximumHeight(maximumWindowHeight);
    const QScreen *screen = window.screen();
    const int available = screen ? screen->availableGeometry().height() : maximumWindowHeight;
    window.resize(windowWidth, fittingWindowHeight(available, assumedFrameHeight));
}

} // namespace

int runDesktopApp(int argc, char *argv[])
{
    // The information pages' web engine wants this before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    identifyApplication();
    Theme::apply(app);

    // Due reminders are delivered by the notification centre's own timer while this runs.
    AppServices services;
    auto *home = new ViewController(services);
    home->setSegueTable(appSegues(services));
    NavigationController window(home);
    sizeToScreen(window);
    NotificationCenter &notifications = services.notificationCenter;
    window.setWindowTitle(windowTitleFor(notifications.applicationIconBadgeNumber()));
    QObject::connect(&notifications, &NotificationCenter::applicationIconBadgeNumberChanged, &window,
        [&window](int number) { window.setWindowTitle(windowTitleFor(number)); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
        [&services] { services.appDelegate.applicationWillTerminate(); });
    window.show();
    return QApplication::exec();
}
