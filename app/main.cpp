#include "CommandLine.h"
#include "DesktopApp.h"

#include <string_view>

namespace {

// Nothing but the app's own options (--service URL, --ca FILE): everything else is for the
// command line.
bool givesOnlyAppOptions(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--service" || argument == "--ca")
            ++i; // its value
        else if (!argument.starts_with("--service=") && !argument.starts_with("--ca="))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // A command, or nowhere to open the window: the command line, which then tells about itself.
    if (!givesOnlyAppOptions(argc, argv) || !canOpenWindows())
        return runCommandLine(argc, argv);
    return runDesktopApp(argc, argv);
}
