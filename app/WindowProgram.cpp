/*
 * Starts the window program that sits beside the running executable, found through /proc/self/exe,
 * with this process's own arguments.
 */
#include <app/WindowProgram.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

// As a shell says of a program that it cannot run.
constexpr int exitCannotRun = 127;

} // namespace

int runWindowProgram(char *argv[])
{
    std::error_code error;
    // /proc/self/exe links to the executable itself, so the lookup works whatever directory or
    // PATH entry launched it.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(
            stderr, "kestrave: cannot find where kestrave is installed: %s\n", error.message().c_str());
        return exitCannotRun;
    }
    const std::filesystem::path window = self.parent_path() / KESTRAVE_WINDOW_PROGRAM;
    ::execv(window.c_str(), argv);
    std::fprintf(
        stderr, "kestrave: cannot start the app's window %s: %s\n", window.c_str(), std::strerror(errno));
    return exitCannotRun;
}
