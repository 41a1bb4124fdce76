#pragma once

#include <core/Clock.h>
#include <core/ServiceRequests.h>
#include <core/ServiceSettings.h>
#include <monitor/CheckExchange.h>
#include <monitor/ExpiryReminders.h>
#include <monitor/SavedHostRecheck.h>
#include <platform/NotificationCenter.h>
#include <platform/UrlSession.h>
#include <store/AppDelegate.h>
#include <store/SavedHostManager.h>

#include <QSslCertificate>

// The name the app gives itself. It also names the data folder, so the window and the
// command line see one history, one monitoring list and one set of reminders.
inline const QString applicationName = QStringLiteral("Kestrave");
// Sets the organisation and application names from applicationName; call it right after the
// application object is made, before AppServices.
void identifyApplication();

class AppServices;
// At the start of a program that may write the store: brings the pending reminders in step
// with the monitored records (ExpiryReminders::followMonitoredHosts), mending what a crash or
// a full disk left. A failure is logged; the next start tries again.
void followMonitoredHosts(AppServices &services);

// Everything the screens and the command line work with, made once per process by main()
// (or by a test, pointed at its own server, CA and clock) and passed in. Main thread only.
// Members are built in declaration order and destroyed in reverse: the check state outlives
// the session whose tasks write it, the store outlives what reads it.
class AppServices
{
public:
    struct Options
    {
        Clock clock = systemClock();
        // Unset: the app's CAs, read when the first request starts.
        std::optional<QList<QSslCertificate>> trustedCas;
        QString checkServiceBaseUrl = ::checkServiceBaseUrl();
        QString infoPagesBaseUrl = ::infoPagesBaseUrl();
        AppDelegate::Stop stop = AppDelegate::exitProcess;
        // ReadOnly for what only reads: the store and the reminders are then only read.
        StoreAccess storeAccess = StoreAccess::ReadWrite;
    };

    // The services the settings name, with the app trusting their extra CA.
    static Options optionsFor(const ServiceSettings &settings);

    AppServices();
    explicit AppServices(Options options);

    // Sends every later request to this check service; the information pages follow it when
    // they were on the same service.
    void useCheckService(const QString &url);

    const Clock clock;
    QString checkServiceBaseUrl;
    QString infoPagesBaseUrl;

    CheckState checkState;
    UrlSession session;
    AppDelegate appDelegate;
    SavedHostManager savedHostManager;
    NotificationCenter notificationCenter;
    ExpiryReminders expiryReminders;
    SavedHostRecheck savedHostRecheck;
};
