/*
 * Dispatches the kestrave command line: it handles the overview help and the version itself, then
 * finds the named command in a fixed table and runs it. The same table feeds the overview text, so
 * a command added to it is listed there too. Every command gets the one CommandContext made for
 * the run, and its return value becomes the process exit code. canOpenWindows lets main() choose
 * between the app and the command line.
 */
#include <app/CommandLine.h>

#include <app/CheckOutcome.h>
#include <app/CommandContext.h>
#include <app/Commands.h>
#include <monitor/AppServices.h>
#include <platform/Bundle.h>

#include <QCoreApplication>

#include <array>

namespace {

struct Command
{
    QLatin1StringView name;
    QLatin1StringView summary;
    // Gets the full argument list, command name first, and returns the exit code.
    int (*run)(CommandContext &, const QStringList &);
};

constexpr std::array commands {
    Command { QLatin1StringView("check"), QLatin1StringView("check hosts and record them in the history"),
        runCheckCommand },
    Command { QLatin1StringView("history"), QLatin1StringView("list the checked hosts"), runHistoryCommand },
    Command { QLatin1StringView("monitoring"),
        QLatin1StringView("list the monitored hosts with their days left"), runMonitoringCommand },
    Command { QLatin1StringView("monitor"),
        QLatin1StringView("check a host (or a file of hosts) and put it under monitoring"),
        runMonitorCommand },
    Command { QLatin1StringView("unmonitor"), QLatin1StringView("take a host out of monitoring"),
        runUnmonitorCommand },
    Command { QLatin1StringView("recheck"), QLatin1StringView("re-check every monitored host now"),
        runRecheckCommand },
    Command { QLatin1StringView("reminders"),
        QLatin1StringView("list reminders; 'reminders deliver' delivers the due ones"), runRemindersCommand },
    Command { QLatin1StringView("export"), QLatin1StringView("write the monitored hosts as JSON or CSV"),
        runExportCommand },
    Command {
        QLatin1StringView("import"), QLatin1StringView("read hosts that 'export' wrote"), runImportCommand },
    Command { QLatin1StringView("calendar"),
        QLatin1StringView("write the expiries as an iCalendar file with alarms"), runCalendarCommand },
};

QString overviewText()
{
    QString text = u"Usage: kestrave [command] [options]\n"
                   "       kestrave --version\n\n"
                   "Without a command, kestrave opens the app. The app and every command take\n"
                   "--service URL (the check service) and --ca FILE (a CA to trust besides the\n"
                   "system's), else read them from ~/.config/Kestrave/kestrave.conf. Commands:\n"_qs;
    for (const Command &command : commands)
        text += u"  "_qs + QString(command.name).leftJustified(12) + command.summary + u'\n';
    text += u"\n'kestrave <command> --help' tells more about each command.\n"
            "Exit codes: 0 valid, 1 failing certificate, 2 no certificate or no answer, "
            "3 store in use or unusable,\n"
            "4 (recheck) a monitored host gave no certificate, 64 bad arguments,\n"
            "65 an input file that cannot be read or holds bad lines or records.\n"_qs;
    return text;
}

const QString noDisplayMessage
    = u"there is no display to open the app on; the command line works without one:"_qs;

const Command *findCommand(const QString &name)
{
    for (const Command &command : commands) {
        // Names must match exactly, including case; the first matching entry wins.
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

} // namespace

bool canOpenWindows()
{
    for (const char *variable : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" }) {
        // Any one of the three variables being set and non-empty is enough; their values are not
        // checked.
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    }
    return false;
}

int runCommandLine(int argc, char *argv[])
{
    // An empty ServicesOptions makes the services from the service settings.
    return runCommandLine(argc, argv, {});
}

int runCommandLine(int argc, char *argv[], const ServicesOptions &servicesOptions)
{
    QCoreApplication app(argc, argv);
    identifyApplication();
    CommandContext context(servicesOptions);

    // Drops the program's path, leaving the command name first; name is empty when there are no
    // arguments.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString name = arguments.value(0);
    // Help and version are checked before the empty case and the table, and only as the first
    // argument.
    if (name == u"--help" || name == u"-h" || name == u"help") {
        context.print(overviewText());
        return ExitValid;
    }
    if (name == u"--version") {
        context.print(
            u"kestrave "_qs + mainBundleInfoDictionary().value(shortVersionStringKey).toString() + u'\n');
        return ExitValid;
    }
    // Reached when kestrave starts without a command where no window can open: it gives an error
    // line, the overview and the usage exit code.
    if (arguments.isEmpty()) {
        context.error(noDisplayMessage);
        context.print(overviewText());
        return ExitUsage;
    }
    const Command *command = findCommand(name);
    if (!command)
        return context.usageError(u"unknown command '%1' (see 'kestrave --help')"_qs.arg(name));
    // The command name stays in the list, since parse() reads it back as arguments.first().
    return command->run(context, arguments);
}
