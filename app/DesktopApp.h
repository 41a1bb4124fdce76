#pragma once

// Opens the app's window and runs until it is closed; returns the exit status.
int runDesktopApp(int argc, char *argv[]);
