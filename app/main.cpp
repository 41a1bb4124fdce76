#include "CommandLine.h"
#include "DesktopApp.h"

int main(int argc, char *argv[])
{
    // A command, or nowhere to open the window: the command line, which then tells about itself.
    if (argc > 1 || !canOpenWindows())
        return runCommandLine(argc, argv);
    return runDesktopApp(argc, argv);
}
