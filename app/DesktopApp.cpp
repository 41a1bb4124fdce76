#include <app/DesktopApp.h>

#include <app/CheckOutcome.h>
#include <monitor/AppServices.h>
#include <platform/AlertController.h>
#include <platform/NavigationController.h>
#include <ui/Segues.h>
#include <ui/Theme.h>
#include <ui/ViewController.h>
#include <ui/WindowSize.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QTimer>

#include <QScreen>
#include <cstdio>

namespace {

// "Kestrave", or "Kestrave (3)" while reminders have raised the badge.
QString windowTitleFor(int badgeNumber)
{
    return badgeNumber == 0 ? applicationName
                            : QStringLiteral("%1 (%2)").arg(applicationName).arg(badgeNumber);
}

// The services that the options and the settings file choose, or the reason they cannot be
// used, shown in a message box as well as on standard error.
std::optional<ServiceSettings> chooseServiceSettings()
{
    QCommandLineParser parser;
    const ServiceSettingsOptions serviceOptions(parser);
    const auto settings = parser.parse(QCoreApplication::arguments())
        ? loadServiceSettings(serviceOptions.values())
        : std::variant<ServiceSettings, QString>(parser.errorText());
    if (const auto *problem = std::get_if<QString>(&settings)) {
        std::fprintf(stderr, "kestrave: %s\n", qPrintable(*problem));
        QMessageBox::critical(nullptr, applicationName, *problem);
        return std::nullopt;
    }
    return std::get<ServiceSettings>(settings);
}

// A title bar's height, until the window manager tells the real one.
constexpr int assumedFrameHeight = 40;

// Narrow, and as tall as the screen's free area lets the window and its frame be; the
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

AppDelegate::Stop storeFailureDialogThen(AppDelegate::Stop exit)
{
    return [exit = std::move(exit)](int status, const QString &report) {
        AlertController alert(applicationName, report);
        alert.addAction(quitTitle, AlertController::ActionStyle::Default);
        alert.presentAndWait(QApplication::activeWindow());
        exit(status, report);
    };
}

int runDesktopApp(int argc, char *argv[])
{
    // The information pages' web engine wants this before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    identifyApplication();
    // Names the menu entry that the window belongs to.
    QGuiApplication::setDesktopFileName(u"kestrave"_qs);
    Theme::apply(app);

    const std::optional<ServiceSettings> settings = chooseServiceSettings();
    if (!settings)
        return ExitUsage;
    // Due reminders are delivered by the notification centre's own timer while this runs.
    AppServices::Options options = AppServices::optionsFor(*settings);
    options.stop = storeFailureDialogThen();
    AppServices services(options);
    NavigationController window(makeHomeScreen(services));
    sizeToScreen(window);
    NotificationCenter &notifications = services.notificationCenter;
    window.setWindowTitle(windowTitleFor(notifications.applicationIconBadgeNumber()));
    QObject::connect(&notifications, &NotificationCenter::applicationIconBadgeNumberChanged, &window,
        [&window](int number) { window.setWindowTitle(windowTitleFor(number)); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit,
        [&services] { services.appDelegate.applicationWillTerminate(); });
    window.show();
    // After the first screen opened the store, as it does at every start.
    QTimer::singleShot(0, &window, [&services] { followMonitoredHosts(services); });
    return QApplication::exec();
}
