#pragma once

#include <tests/support/CannedHttpsServer.h>
#include <tests/support/TestPki.h>

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

struct CommandRun
{
    int exitCode = -1;
    QString out;
    QString err;

    QStringList errorLines() const { return err.split(u'\n', Qt::SkipEmptyParts); }
};

// Waits for a started command while the test's event loop keeps serving, at most timeoutMs,
// and gives what it printed and its exit code (-1 when it crashed or did not end).
CommandRun waitForCommand(QProcess &process, int timeoutMs = 30'000);

// Runs the command line as a user would, in the test's own data folders, against a canned
// check service on loopback that it trusts through the test CA.
class CommandLineHarness
{
public:
    CommandLineHarness();
    ~CommandLineHarness();

    CannedHttpsServer &server() { return *m_server; }
    // Stops the service: requests then find nobody listening.
    void stopService();

    // The request target of a user's check of the host.
    QString checkTarget(const QString &host) const;
    void answer(const QString &host, const QByteArray &body, int status = 200);

    CommandRun run(const QStringList &arguments, int timeoutMs = 30'000) const;
    // With `input` on its standard input, closed after it.
    CommandRun runWithInput(const QStringList &arguments, const QByteArray &input) const;
    // With standard output and standard error on one pseudo-terminal, as in a terminal
    // window; `out` is what the terminal got (with its CRLF line ends).
    CommandRun runOnTerminal(const QStringList &arguments) const;

    // Under the debugger: when the command first calls `function`, the debugger runs
    // `atBreak` (its commands, such as "kill" to end the command there as a crash would, or
    // "shell ..." then "continue"). `stopped` tells whether the command got there.
    CommandRun runWithBreak(const QStringList &arguments, const QString &function, const QStringList &atBreak,
        bool *stopped) const;

    // The store file the command line writes.
    static QString storePath();

private:
    TestPki m_pki;
    std::unique_ptr<CannedHttpsServer> m_server;
};

// A complete answer for the host with these flags; expiry and days as given.
QByteArray answerFor(const QString &host, const QString &flags = QStringLiteral("1|||1|||1"),
    const QString &expiresOn = QStringLiteral("2031-06-01 12:00:00Z"),
    const QString &daysLeft = QStringLiteral("1600"));
