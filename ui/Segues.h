#pragma once

#include <platform/Segue.h>
#include <ui/ScreenInputs.h>

#include <QLatin1StringView>

class AppServices;
class CheckedHosts;
class InfoPage;
class MonitoringHosts;
class ResultViewController;
class SettingsViewController;
class ViewController;

inline constexpr QLatin1StringView goToResultSegue { "goToResult" };
inline constexpr QLatin1StringView goToCheckedHostsSegue { "goToCheckedHosts" };
inline constexpr QLatin1StringView goToMonitoringHostsSegue { "goToMonitoringHosts" };
inline constexpr QLatin1StringView goToInfoPageSegue { "goToInfoPage" };
inline constexpr QLatin1StringView goToSettingsSegue { "goToSettings" };

// The property of the information page that names the page to show.
inline constexpr char pageTitleProperty[] = "pageTitle";
// The property of the result screen that holds the answer to show.
inline constexpr char answerProperty[] = "answer";

// Every segue of the app. The result screen is pushed, so that both its ways back (Done and
// check-new) return to the screen below it.
SegueTable appSegues(AppServices &services);

// Each screen with what it uses of the app's services. The home screen comes with every
// segue of the app.
ViewController *makeHomeScreen(AppServices &services);
ResultViewController *makeResultScreen(AppServices &services);
CheckedHosts *makeCheckedHosts(AppServices &services);
MonitoringHosts *makeMonitoringHosts(AppServices &services);
InfoPage *makeInfoPage(AppServices &services);
SettingsViewController *makeSettingsScreen(AppServices &services);

// What the screens receive of the app's services.
CheckRequests checkRequestsOf(AppServices &services);
SavedHosts savedHostsOf(AppServices &services);
