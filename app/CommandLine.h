#pragma once

#include <monitor/AppServices.h>

#include <functional>

// The services a command line works with; called once the application object exists. Empty:
// those of the service settings (options, settings file, defaults).
using ServicesOptions = std::function<AppServices::Options()>;

// Whether the app's window can open here: a display, or a Qt platform chosen by the user.
// main() runs the command line when it cannot, which then tells about itself.
bool canOpenWindows();

// The kestrave command line: `kestrave <command> [options]`. Makes its own application
// object; returns the process exit code (see ExitCode).
int runCommandLine(int argc, char *argv[]);
int runCommandLine(int argc, char *argv[], const ServicesOptions &servicesOptions);
