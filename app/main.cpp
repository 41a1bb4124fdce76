#include <app/CommandLine.h>
#include <app/WindowProgram.h>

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
    if (!givesOnlyAppOptions(argc, argv))
        return runCommandLine(argc, argv);
    // Nowhere to open the window: the command line without a command, which then tells about
    // itself; the app's options do not matter there.
    if (!canOpenWindows())
        return runCommandLine(1, argv);
    return runWindowProgram(argv);
}
