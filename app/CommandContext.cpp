/*
 * Holds what every command shares: output to both streams, progress lines, the lazily made
 * services and store, and the means of asking the check service. parse must run first, because it
 * loads the service settings that services() later builds from. The store and the HTTPS session
 * are only made when a command first asks for them. Asking the check service runs a local event
 * loop until every host has ended by answer, failure or time-out, with at most concurrentChecks
 * requests in flight.
 */
#include <app/CommandContext.h>

#include <app/CheckOutcome.h>
#include <core/ServiceRequests.h>
#include <core/ServiceSettings.h>
#include <platform/UrlSession.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Flushing after each write keeps standard output and standard error in the order of the
    // calls, so progress, errors and cards do not mix.
    std::fflush(stream);
}

const QString errorPrefix = u"kestrave: "_qs;
// The parser names the program by its file; users know it as "kestrave <command>".
QString helpTextFor(const QCommandLineParser &parser, const QString &command)
{
    QString text = parser.helpText();
    const qsizetype firstLineEnd = text.indexOf(u'\n');
    QString usage = text.left(firstLineEnd);
    // Only the first line changes: the program's path, taken from the first process argument,
    // becomes "kestrave <command>", and the rest of the help is kept as it is.
    usage.replace(QCoreApplication::arguments().constFirst(), u"kestrave "_qs + command);
    return usage + text.mid(firstLineEnd);
}

// Integer division, so a default in milliseconds that is not a whole number of seconds is rounded
// down.
constexpr int longestTimeoutSeconds = UrlSession::defaultTimeoutMs / 1000;

// Given as the failure of a host whose timer fired first, so serviceFailureText reports it through
// its time-out branch.
const TaskError noAnswerInTime { TaskError::Code::TimedOut, u"no answer in time"_qs };

} // namespace

QString serviceFailureText(const TaskError &failure)
{
    // Checks the time-out first, then an unusable answer, then treats every other failure as
    // unreachable. Only a failed TLS handshake gets the hint about --ca and the settings file.
    if (failure.code == TaskError::Code::TimedOut)
        return u"the check service gave no answer in time"_qs;
    if (checkFailureFrom(failure.code) == CheckFailure::UnusableAnswer)
        return u"the check service gave an unusable answer: "_qs + failure.text;
    QString text = u"the check service could not be reached: "_qs + failure.text;
    if (failure.code == TaskError::Code::TlsHandshakeFailed)
        text += u" (give the CA that signed its certificate with --ca FILE, or as ca= in %1)"_qs.arg(
            settingsFilePath());
    return text;
}

// With either stream redirected, progress() writes nothing.
CommandContext::CommandContext(ServicesOptions servicesOptions)
    : m_servicesOptions(std::move(servicesOptions))
    , m_style(TerminalStyle::forStream(stdout))
    , m_progressOnTerminal(isatty(fileno(stderr)) == 1 && isatty(fileno(stdout)) == 1)
{
}

CommandContext::~CommandContext()
{
    // Clears a progress line still showing, so nothing is left on the terminal after the command.
    endProgress();
}

std::optional<int> CommandContext::parse(QCommandLineParser &parser, const QStringList &arguments)
{
    // --verbose, the service options and --help are added to every command's parser here, so each
    // command declares only its own options.
    const QCommandLineOption verbose(u"verbose"_qs, u"Also print the log on standard error."_qs);
    parser.addOption(verbose);
    const ServiceSettingsOptions serviceOptions(parser);
    const QCommandLineOption help = parser.addHelpOption();
    // arguments.first() is the command name, so the hint points to that command's own help.
    if (!parser.parse(arguments))
        return usageError(parser.errorText() + u" (see 'kestrave "_qs + arguments.first() + u" --help')"_qs);
    if (parser.isSet(help)) {
        print(helpTextFor(parser, arguments.first()));
        return int(ExitValid);
    }
    // Settings come from the options, else the settings file, else the defaults, and a problem in
    // them is a usage error. They must be stored before services() is first called, since it
    // builds from them.
    const auto settings = loadServiceSettings(serviceOptions.values());
    if (const auto *problem = std::get_if<QString>(&settings))
        return usageError(*problem);
    m_serviceSettings = std::get<ServiceSettings>(settings);
    // Without --verbose every logging category is switched off, so only the command's own output
    // reaches the streams.
    if (!parser.isSet(verbose))
        QLoggingCategory::setFilterRules(u"*=false"_qs);
    return std::nullopt;
}

std::optional<int> CommandContext::parseOptionsOnly(QCommandLineParser &parser, const QStringList &arguments)
{
    if (const auto done = parse(parser, arguments))
        return done;
    if (!parser.positionalArguments().isEmpty())
        return usageError(u"%1 takes no arguments (see 'kestrave %1 --help')"_qs.arg(arguments.first()));
    return std::nullopt;
}

int CommandContext::usageError(const QString &message)
{
    error(message);
    return ExitUsage;
}

void CommandContext::error(const QString &message)
{
    // The progress line is cleared first, so the error starts on a line of its own.
    endProgress();
    write(stderr, errorPrefix + escapedForTerminal(message) + u'\n');
}

void CommandContext::print(const QString &text)
{
    write(stdout, text);
}

void CommandContext::progress(const QString &line)
{
    if (!m_progressOnTerminal)
        return;
    // Back to the start of the line and clear it, so a shorter line leaves nothing behind.
    write(stderr, u"\r\x1b[2K"_qs + escapedForTerminal(line));
    m_progressShown = true;
}

void CommandContext::endProgress()
{
    if (!m_progressShown)
        return;
    write(stderr, u"\r\x1b[2K"_qs);
    m_progressShown = false;
}

CommandLineStore *CommandContext::openStore(int *exitCode)
{
    // The store is made once and reused, but open() runs on every call, so each caller learns
    // whether it can be used.
    if (!m_store)
        m_store = std::make_unique<CommandLineStore>(services());
    if (const auto reason = m_store->open()) {
        error(*reason);
        *exitCode = ExitStoreUnavailable;
        return nullptr;
    }
    return m_store.get();
}

AppServices &CommandContext::services()
{
    if (!m_services) {
        // A non-empty ServicesOptions replaces the settings chosen by parse().
        AppServices::Options options
            = m_servicesOptions ? m_servicesOptions() : AppServices::optionsFor(m_serviceSettings);
        // A store that cannot be opened is reported by openStore as one line, not ended on.
        options.stop = [](int, const QString &) {};
        m_services = std::make_unique<AppServices>(std::move(options));
    }
    return *m_services;
}

std::optional<QString> CommandContext::askCheckService(const QString &host, std::chrono::seconds timeout)
{
    std::optional<QString> answer;
    // Runs the list form with one host and keeps its only answer; it returns once that host has
    // ended.
    askCheckService(QStringList { host }, timeout,
        [&answer](qsizetype, std::optional<QString> received) { answer = std::move(received); });
    return answer;
}

void CommandContext::askCheckService(
    const QStringList &hosts, std::chrono::seconds timeout, const AnswerHandler &handle)
{
    // The early return matters: with no host, nothing would ever quit the loop below.
    if (hosts.isEmpty())
        return;
    QEventLoop loop;
    // Owns the time-outs and guards the completions: none runs once this call returned.
    QObject receiver;
    AppServices &shared = services();
    qsizetype sent = 0;
    qsizetype ended = 0;
    std::function<void()> sendNext;
    // Each call sends the next unsent host, if any. It is called once per slot at the start and
    // again each time a host ends, so at most concurrentChecks requests are in flight. Example:
    // for 20 hosts, 16 are sent at once and the last four as the first four end.
    sendNext = [&] {
        if (sent == hosts.size())
            return;
        const qsizetype index = sent++;
        // A host ends once: by its answer, its failure or its time-out, whichever comes first.
        auto open = std::make_shared<bool>(true);
        const auto end = [&, index, open](std::optional<QString> answer, const TaskError &failure = {}) {
            // The answer, the failure and the timer all call end; the shared flag lets only the
            // first of them through.
            if (!std::exchange(*open, false))
                return;
            // Set on every end, including success with an empty failure, so after the single-host
            // form it describes that host.
            m_lastServiceFailure = failure;
            handle(index, std::move(answer));
            // The loop quits only once every host has ended, in whatever order they end.
            if (++ended == hosts.size())
                loop.quit();
            else
                sendNext();
        };
        const DataTaskHandle task = sendCheckRequest(
            shared.session, shared.checkState,
            checkRequestUrl(hosts[index], CheckKind::UserCheck, shared.checkServiceBaseUrl), &receiver,
            [end](const QString &text) { end(text); },
            [end, &shared](CheckFailure) { end(std::nullopt, shared.checkState.lastFailure); });
        // The timer cancels the request before ending the host, so a late answer finds the host
        // already ended.
        QTimer::singleShot(timeout, &receiver, [end, task] {
            task->cancel();
            end(std::nullopt, noAnswerInTime);
        });
    };
    // Calls past the number of hosts return at once, so with fewer than concurrentChecks hosts,
    // all of them are sent here.
    for (qsizetype i = 0; i < concurrentChecks; ++i)
        sendNext();
    loop.exec();
}

QCommandLineOption timeoutOption()
{
    // The default is the longest time-out allowed.
    return QCommandLineOption(u"timeout"_qs,
        u"Wait at most this many seconds for the check service (1 to %1, default %1)."_qs.arg(
            longestTimeoutSeconds),
        u"seconds"_qs, QString::number(longestTimeoutSeconds));
}

std::optional<int> readTimeout(
    CommandContext &context, const QCommandLineParser &parser, std::chrono::seconds &timeout)
{
    bool ok = false;
    const int seconds = parser.value(timeoutOption()).toInt(&ok);
    // Refuses a value that is not a whole number or lies outside 1 to the longest, such as "0",
    // "1.5" or "abc". timeout is left unchanged in that case.
    if (!ok || seconds < 1 || seconds > longestTimeoutSeconds)
        return context.usageError(
            u"--timeout takes a whole number of seconds from 1 to %1"_qs.arg(longestTimeoutSeconds));
    timeout = std::chrono::seconds(seconds);
    return std::nullopt;
}
