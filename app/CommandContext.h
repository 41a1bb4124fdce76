#pragma once

#include <app/CommandLine.h>
#include <app/CommandLineStore.h>
#include <app/TerminalStyle.h>
#include <platform/UrlSession.h>

#include <QCommandLineParser>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

inline constexpr QLatin1StringView noValidHostMessage { "Please enter some valid host." };
// Checks of many hosts kept in flight at once: enough to hide each check's latency, few
// enough that every per-host time-out measures the check itself and not a queue before it.
inline constexpr qsizetype concurrentChecks = 16;

// What every command works with: the two output streams, the store, the HTTPS session and
// the check state, each made when a command first needs it.
class CommandContext
{
public:
    explicit CommandContext(ServicesOptions servicesOptions);
    ~CommandContext();

    // Parses a command's arguments (the command name first). Gives the exit code when the
    // command is done already: its help was shown, or the arguments were refused.
    std::optional<int> parse(QCommandLineParser &parser, const QStringList &arguments);
    // parse() for a command that takes options only: any other argument is refused.
    std::optional<int> parseOptionsOnly(QCommandLineParser &parser, const QStringList &arguments);
    // One line on standard error; gives ExitUsage.
    int usageError(const QString &message);
    // One line on standard error, "kestrave: " first; control characters in it are escaped.
    void error(const QString &message);

    void print(const QString &text);
    // Progress on standard error, only when it and standard output are a terminal (output
    // that goes to a file or a pipe gets none); each call replaces the line.
    // Control characters in it are escaped.
    void progress(const QString &line);
    void endProgress();

    const TerminalStyle &style() const { return m_style; }

    // The store, opened; its failure already reported (and the exit code to give).
    CommandLineStore *openStore(int *exitCode);
    // The same, for a command that changes nothing: the store and the reminders are only read,
    // so that they can be listed where they cannot be written. Before services() is first used.
    CommandLineStore *openStoreForReading(int *exitCode);

    // Asks the check service about one host and waits for the answer, at most `timeout`.
    // Without an answer, lastServiceFailure() says why.
    std::optional<QString> askCheckService(const QString &host, std::chrono::seconds timeout);
    const TaskError &lastServiceFailure() const { return m_lastServiceFailure; }
    // Asks about every host, concurrentChecks at a time, waiting at most `timeout` for each
    // answer, and returns once every host has its outcome. `handle` runs on the main thread
    // for each host as its answer (or none) comes, in any order.
    using AnswerHandler = std::function<void(qsizetype index, std::optional<QString> answer)>;
    void askCheckService(const QStringList &hosts, std::chrono::seconds timeout, const AnswerHandler &handle);

    // Made on first use, after the arguments were accepted.
    AppServices &services();

private:
    ServicesOptions m_servicesOptions;
    StoreAccess m_storeAccess = StoreAccess::ReadWrite;
    // A command that may write mends the reminders once, when it first opens the store.
    bool m_remindersToFollow = true;
    TerminalStyle m_style;
    bool m_progressShown = false;
    bool m_progressOnTerminal;
    // Chosen by parse(): the options, the settings file, the defaults.
    ServiceSettings m_serviceSettings;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<CommandLineStore> m_store;
    TaskError m_lastServiceFailure;
};

// Why the check service could not be asked ("certificate verify failed: ..."), and for a
// service whose certificate could not be verified, where to give the CA that it needs.
QString serviceFailureText(const TaskError &failure);

// --timeout SECONDS of the commands that wait for the check service.
QCommandLineOption timeoutOption();
// The option's value, or the usage error's exit code when it is not a valid time-out.
std::optional<int> readTimeout(
    CommandContext &context, const QCommandLineParser &parser, std::chrono::seconds &timeout);
