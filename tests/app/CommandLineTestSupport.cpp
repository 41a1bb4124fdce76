#include <tests/app/CommandLineTestSupport.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

void writeFile(const char *path, const QByteArray &contents)
{
    QFile file(QString::fromUtf8(path));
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
    return u"/kestrave/app/checker.php?host="_qs + host;
}

void CommandLineHarness::answer(const QString &host, const QByteArray &body, int status)
{
    m_server->setReply(checkTarget(host), CannedReply::answer(status, body));
}

CommandRun CommandLineHarness::run(const QStringList &arguments, int timeoutMs) const
{
    QProcess process;
    // The test's event loop must keep serving the canned service while the command waits.
    process.start(QString::fromUtf8(KESTRAVE_UNDER_TEST), arguments);
    CommandRun result;
    if (!process.waitForStarted()) {
        result.err = process.errorString();
        return result;
    }
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        result.err = u"timed out"_qs;
        return result;
    }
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
    return (host + u"|||Test Issuer|||2026-01-01 00:00:00Z|||"_qs + expiresOn + u"|||"_qs + daysLeft
        + u"|||"_qs + flags)
        .toUtf8();
}
