/*
 * Runs the command under test in several ways against a canned HTTPS service that a
 * CommandLineHarness owns. The constructor starts that service on the test PKI and writes its base
 * URL and CA certificate to the two files the command reads when it starts, so a harness must
 * exist before any run. Every run goes through waitForCommand, which polls with QTest::qWait so
 * the test's event loop keeps answering the command's requests; a wait that blocked the loop would
 * leave the command waiting on a service that never replies.
 */
#include <tests/app/CommandLineTestSupport.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

void writeFile(const char *path, const QByteArray &contents)
{
    QFile file(QString::fromUtf8(path));
    // QVERIFY returns from this void helper on failure, so the constructor goes on with the test
    // already marked failed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

} // namespace

CommandLineHarness::CommandLineHarness()
    : m_server(std::make_unique<CannedHttpsServer>(m_pki))
{
    writeFile(KESTRAVE_TEST_SERVICE_URL_FILE, m_server->baseUrl().toUtf8());
    writeFile(KESTRAVE_TEST_SERVICE_CA_FILE, m_pki.ca().certificatePem);
}

CommandLineHarness::~CommandLineHarness() = default;

void CommandLineHarness::stopService()
{
    m_server.reset();
}

QString CommandLineHarness::checkTarget(const QString &host) const
{
    // The host is appended as given, without percent-encoding: a.test gives
    // /kestrave/app/checker.php?host=a.test.
    return u"/kestrave/app/checker.php?host="_qs + host;
}

void CommandLineHarness::answer(const QString &host, const QByteArray &body, int status)
{
    m_server->setReply(checkTarget(host), CannedReply::answer(status, body));
}

CommandRun CommandLineHarness::run(const QStringList &arguments, int timeoutMs) const
{
    QProcess process;
    process.start(QString::fromUtf8(KESTRAVE_UNDER_TEST), arguments);
    return waitForCommand(process, timeoutMs);
}

CommandRun CommandLineHarness::runWithInput(const QStringList &arguments, const QByteArray &input) const
{
    QProcess process;
    process.start(QString::fromUtf8(KESTRAVE_UNDER_TEST), arguments);
    // The input is written and the channel closed before waiting, so a command reading to end of
    // input sees that end.
    process.write(input);
    process.closeWriteChannel();
    return waitForCommand(process, 30'000);
}

CommandRun CommandLineHarness::runOnTerminal(const QStringList &arguments) const
{
    int controller = -1;
    int terminal = -1;
    char terminalName[256] = {};
    // terminalName receives the path of the terminal end, on which both output streams are then
    // opened.
    if (openpty(&controller, &terminal, terminalName, nullptr, nullptr) != 0)
        return { -1, {}, u"no pseudo-terminal: "_qs + QString::fromLocal8Bit(std::strerror(errno)) };
    QProcess process;
    process.setStandardOutputFile(QString::fromLocal8Bit(terminalName));
    process.setStandardErrorFile(QString::fromLocal8Bit(terminalName));
    process.start(QString::fromUtf8(KESTRAVE_UNDER_TEST), arguments);
    CommandRun result = waitForCommand(process, 30'000);
    // The terminal end stays open here, so what the program wrote is still there to read.
    fcntl(controller, F_SETFL, fcntl(controller, F_GETFL) | O_NONBLOCK);
    QByteArray shown;
    char buffer[4096];
    for (ssize_t got; (got = ::read(controller, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, got);
    ::close(terminal);
    ::close(controller);
    // Replaces out; err stays what the pipe gave, empty here as both streams went to the terminal.
    result.out = QString::fromUtf8(shown);
    return result;
}

CommandRun CommandLineHarness::runWithBreak(
    const QStringList &arguments, const QString &function, const QStringList &atBreak, bool *stopped) const
{
    // -q, -nx and -batch give no banner, no init files, and a debugger that quits after its last
    // command; pending breakpoints allow a function in a library not yet loaded.
    QStringList debuggerArguments { u"-q"_qs, u"-nx"_qs, u"-batch"_qs, u"-ex"_qs,
        u"set debuginfod enabled off"_qs, u"-ex"_qs, u"set breakpoint pending on"_qs, u"-ex"_qs,
        u"break "_qs + function, u"-ex"_qs, u"run"_qs };
    for (const QString &command : atBreak)
        debuggerArguments << u"-ex"_qs << command;
    debuggerArguments << u"--args"_qs << QString::fromUtf8(KESTRAVE_UNDER_TEST) << arguments;
    QProcess process;
    process.start(u"gdb"_qs, debuggerArguments);
    CommandRun result = waitForCommand(process, 60'000);
    *stopped = result.out.contains(u"Breakpoint 1, "_qs);
    // The debugger tells how the command ended; a command it killed has no exit code.
    static const QRegularExpression exited(
        u"\\[Inferior 1 \\(process \\d+\\) exited (normally|with code (\\d+))\\]"_qs);
    const QRegularExpressionMatch match = exited.match(result.out);
    // The debugger writes the exit code in octal: "exited with code 0101" reads as 65, "exited
    // normally" as 0, and no such line, as after kill, as -1.
    result.exitCode = !match.hasMatch() ? -1
        : match.captured(2).isEmpty()   ? 0
                                        : match.captured(2).toInt(nullptr, 8);
    return result;
}

CommandRun waitForCommand(QProcess &process, int timeoutMs)
{
    CommandRun result;
    // A command that never started keeps exit code -1, with the reason in err.
    if (!process.waitForStarted()) {
        result.err = process.errorString();
        return result;
    }
    // The test's event loop must keep serving the canned service while the command waits.
    QElapsedTimer timer;
    timer.start();
    // Polls every 10 ms; qWait serves events meanwhile, which also lets QProcess collect the
    // command's output from its pipes.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (process.state() != QProcess::NotRunning) {
        // A command still running at the deadline is killed and reported as timed out with exit
        // code -1 and none of its output.
        process.kill();
        process.waitForFinished();
        result.err = u"timed out"_qs;
        return result;
    }
    // A crash gives -1 whatever exit code the process left.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString CommandLineHarness::storePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + u"/Kestrave/Kestrave/HostData.sqlite"_qs;
}

QByteArray answerFor(
    const QString &host, const QString &flags, const QString &expiresOn, const QString &daysLeft)
{
    // With the defaults this gives host|||Test Issuer|||2026-01-01 00:00:00Z|||2031-06-01
    // 12:00:00Z|||1600|||1|||1|||1.
    return (host + u"|||Test Issuer|||2026-01-01 00:00:00Z|||"_qs + expiresOn + u"|||"_qs + daysLeft
        + u"|||"_qs + flags)
        .toUtf8();
}
