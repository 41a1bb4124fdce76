#pragma once

#include <store/AppDelegate.h>

#include <QLatin1StringView>

inline constexpr QLatin1StringView quitTitle { "Quit" };

// Opens the app's window and runs until it is closed; returns the exit status.
int runDesktopApp(int argc, char *argv[]);

// How the window app ends after a store failure: the report, which is also logged, in a
// dialog first, so that a person who started the app from a menu learns why it closes; then
// `exit` with the status.
AppDelegate::Stop storeFailureDialogThen(AppDelegate::Stop exit = AppDelegate::exitProcess);
