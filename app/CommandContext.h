#pragma once

#include <app/CommandLine.h>
#include <app/CommandLineStore.h>
#include <app/TerminalStyle.h>

#include <QCommandLineParser>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

inline constexpr QLatin1StringView noValidHostMessage { "Please enter some valid host." };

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
    // One line on standard error; gives ExitUsage.
    int usageError(const QString &message);
    // One line on standard error, "kestrave: " first; control characters in it are escaped.
    void error(const QString &message);

    void print(const QString &text);
    // Progress on standard error, only when it is a terminal; each call replaces the line.
    // Control characters in it are escaped.
    void progress(const QString &line);
    void endProgress();

    const TerminalStyle &style() const { return m_style; }

    // The store, opened; its failure already reported (and the exit code to give).
    CommandLineStore *openStore(int *exitCode);

    // Asks the check service about one host and waits for the answer, at most `timeout`.
    std::optional<QString> askCheckService(const QString &host, std::chrono::seconds timeout);

    // Made on first use, after the arguments were accepted.
    AppServices &services();

private:
    ServicesOptions m_servicesOptions;
    TerminalStyle m_style;
    bool m_progressShown = false;
    bool m_progressOnTerminal;
    // Chosen by parse(): the options, the settings file, the defaults.
    ServiceSettings m_serviceSettings;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<CommandLineStore> m_store;
};

// --timeout SECONDS of the commands that wait for the check service.
QCommandLineOption timeoutOption();
// The option's value, or the usage error's exit code when it is not a valid time-out.
std::optional<int> readTimeout(
    CommandContext &context, const QCommandLineParser &parser, std::chrono::seconds &timeout);
