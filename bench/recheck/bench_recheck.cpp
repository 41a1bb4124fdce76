// Re-checks N monitored hosts against a local canned-answer HTTPS server and reports wall time
// and peak memory, beside curl --parallel fetching the same URLs from the same server.
//
// Usage: bench_recheck [hosts ...]        (default: 1000 10000)
// Each size runs in a process of its own, so that its peak memory is its own. Only loopback
// is contacted.

#include <monitor/CheckExchange.h>
#include <monitor/ExpiryReminders.h>
#include <monitor/SavedHostRecheck.h>
#include <platform/NotificationCenter.h>
#include <store/AppDelegate.h>
#include <store/HostDataModel.h>
#include <store/SavedHostManager.h>
#include <tests/support/TestPki.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Declared for posix_spawn and posix_spawnp, so each spawned child gets this process's current
// environment, including the XDG_DATA_HOME that runOneSize sets.
extern char **environ;

namespace {

// After five minutes, the single-shot timer in measureRecheck ends the event loop with status 1,
// and that status becomes a qFatal naming how many answers had arrived.
constexpr int runTimeoutMs = 300'000;
// Must match the issuer text that canned_answer_server writes into every answer. measureRecheck
// counts stored hosts whose issuer equals it to prove that each record took the answer.
constexpr QLatin1StringView answerIssuer { "Bench Issuing CA" };

struct Measurement
{
    double wallSeconds = 0;
    long peakRssKb = 0;
};

// Scans /proc/<process>/status for the line that begins with `field` and returns its first number.
// For example, "VmHWM:   123456 kB" gives 123456. Returns -1 when the file cannot be opened, as
// happens once a polled child has gone, or when the field is absent.
long statusFieldKb(const char *field, const QString &process = u"self"_qs)
{
    QFile status(u"/proc/%1/status"_qs.arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Lets VmHWM start again from the current resident size, so the peak is the run's own.
void resetPeakRss()
{
    QFile clearRefs(u"/proc/self/clear_refs"_qs);
    // On failure the run still goes on, so the peak that is printed then counts the host setup as
    // well.
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1)
        std::fprintf(stderr, "cannot reset the peak RSS; it includes the setup\n");
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Zero-pads the index to five digits: index 42 gives "host-00042.bench.test". The same names are
// stored as hosts and put into curl's URLs, so both sides ask for the same set.
QString hostName(int index)
{
    return u"host-%1.bench.test"_qs.arg(index, 5, 10, QLatin1Char('0'));
}

// Gives each host the answer's expiry with monitoring and checked both on, so
// recheckMonitoredHosts takes up every one. One save after all inserts, and a failed save is
// fatal.
void addMonitoredHosts(AppDelegate &delegate, int count)
{
    HostStore &store = delegate.persistentContainer();
    // The expiry the canned answers give: the common re-check, in which no certificate changed
    // and so no reminder moves.
    const QDateTime answerExpiry(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        HostValues host;
        host.hostName = hostName(i);
        host.expiresOn = answerExpiry;
        host.lastChecked = QDateTime::currentDateTimeUtc();
        host.isChecked = true;
        host.isMonitoring = true;
        store.insertHost(host);
    }
    if (const auto error = store.save())
        qFatal("cannot store the hosts: %s", qPrintable(error->description));
}

// Runs the canned-answer server from this program's own directory and learns its port from the
// server's first line of output. The server quits when its standard input closes, which the
// destructor uses.
class ServerProcess
{
public:
    ServerProcess(const QString &certificatePath, const QString &keyPath)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationDirPath() + u"/bench_canned_answer_server"_qs,
            { certificatePath, keyPath });
        // Waits up to 10 s for the first line; the server flushes it only after it listens, so the
        // port is live once it is read.
        if (!m_process.waitForReadyRead(10'000))
            qFatal("the canned-answer server did not start");
        const QByteArray line = m_process.readLine().trimmed();
        // "port 43521" gives mid(5) = "43521", which becomes 43521. Any other line, or a number
        // that does not parse, gives 0 and so ends the run.
        m_port = line.startsWith("port ") ? line.mid(5).toUShort() : 0;
        if (m_port == 0)
            qFatal("the canned-answer server gave no port");
    }
    // Closing the write channel is what tells the server to quit; it is killed if it is still
    // running 5 s later.
    ~ServerProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    QString baseUrl() const { return u"https://localhost:%1"_qs.arg(m_port); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Builds the re-check pipeline over the stored hosts and runs the event loop until one
// answerHandled has come for each host. The session trusts only the test CA that issued the
// server's certificate. Wall time runs from the call to recheckMonitoredHosts until the loop
// exits. The peak is VmHWM after a reset taken just before the start, so it counts the objects
// built here and the run, not the earlier setup.
Measurement measureRecheck(AppDelegate &delegate, const TestPki &pki, const QString &baseUrl, int count)
{
    UrlSession session({ pki.ca().certificate });
    CheckState state;
    SavedHostManager manager(delegate);
    NotificationCenter centre(
        storeFilePath(HostData::containerName), systemClock(), QDBusConnection(u"no bus"_qs));
    ExpiryReminders reminders(centre, systemClock());
    SavedHostRecheck recheck(session, state, manager, reminders, systemClock(), baseUrl);
    int handled = 0;
    // The loop exits with 0 on exactly the count-th answer; with fewer answers only the timeout
    // ends it.
    QObject::connect(&recheck, &SavedHostRecheck::answerHandled, [&handled, count] {
        if (++handled == count)
            QCoreApplication::exit(0);
    });
    QTimer::singleShot(runTimeoutMs, [] { QCoreApplication::exit(1); });

    resetPeakRss();
    QElapsedTimer timer;
    timer.start();
    recheck.recheckMonitoredHosts();
    if (QCoreApplication::exec() != 0)
        qFatal("re-check timed out with %d of %d answers", handled, count);
    // Read straight after the loop returns, so the check of the records below counts in neither
    // the time nor the peak.
    const Measurement measurement { timer.nsecsElapsed() / 1e9, statusFieldKb("VmHWM:") };

    // Every monitored host must now carry the answer's issuer. A lower count means some answers
    // were handled without updating their record.
    const QList<CheckedHost> hosts = manager.fetchMonitoredHosts();
    const auto updated = std::count_if(hosts.cbegin(), hosts.cend(),
        [](const CheckedHost &host) { return host.issuer() == QString(answerIssuer); });
    if (updated != count)
        qFatal("only %lld of %d records were updated", qlonglong(updated), count);
    return measurement;
}

// Writes one url/output pair per host into a curl config file and runs curl --parallel on it. It
// is timed from just before the spawn until waitpid sees the child end.
Measurement measureCurl(const QString &folder, const QString &caPath, const QString &baseUrl, int count)
{
    QByteArray config;
    // Each entry is built with checkRequestUrl from the same host name and the AutomaticRecheck
    // kind; "/dev/null" throws the bodies away.
    for (int i = 0; i < count; ++i)
        config += "url = \"" + checkRequestUrl(hostName(i), CheckKind::AutomaticRecheck, baseUrl).toEncoded()
            + "\"\noutput = \"/dev/null\"\n";
    const QString configPath = folder + u"/curl-urls.conf"_qs;
    writeFile(configPath, config);

    // --show-error would bring back the parallel progress meter; the exit status tells failure.
    const QList<QByteArray> arguments { "curl", "--parallel", "--silent", "--fail", "--cacert",
        caPath.toLocal8Bit(), "--config", configPath.toLocal8Bit() };
    // These pointers point into `arguments`, which must outlive the spawn. The final nullptr is
    // the terminator that posix_spawnp needs.
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);

    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    // The parallel progress meter shows whatever the options say; the exit status tells failure.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    // Opens /dev/null as the child's standard error, so curl's meter never reaches the terminal.
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid, "curl", &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        qFatal("cannot run curl");
    // A spawned child starts with its parent's peak in ru_maxrss, so curl's own peak is read
    // from its VmHWM while it runs; the last reading before it ends is its peak.
    long peakKb = 0;
    int status = 0;
    pid_t ended = 0;
    // Polls every 2 ms without blocking. A reading taken after the child is gone returns -1 and
    // leaves the running maximum alone.
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
        peakKb = std::max(peakKb, statusFieldKb("VmHWM:", QString::number(pid)));
        QThread::msleep(2);
    }
    const double wallSeconds = timer.nsecsElapsed() / 1e9;
    // waitpid returning -1, a signal death or a nonzero exit code, such as the one --fail gives on
    // an HTTP error, all end the program.
    if (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("curl failed");
    return { wallSeconds, peakKb };
}

// Runs one size in a fresh process: a temporary data folder, a test PKI, the server, then the
// stored hosts, the re-check run and the curl run, in that order. It prints one row whose columns
// match the header that main prints.
int runOneSize(int argc, char *argv[], int count)
{
    QTemporaryDir folder;
    // Set before anything opens the store, so the hosts go into the temporary folder and are
    // removed with it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(u"data"_qs)));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"kestrave-bench"_qs);

    TestPki pki;
    const TestIdentity server = pki.issue(CertificateSpec {});
    const QString certificatePath = folder.filePath(u"server.pem"_qs);
    const QString keyPath = folder.filePath(u"server.key"_qs);
    const QString caPath = folder.filePath(u"ca.pem"_qs);
    writeFile(certificatePath, server.certificatePem);
    writeFile(keyPath, server.keyPem);
    writeFile(caPath, pki.ca().certificatePem);
    ServerProcess serverProcess(certificatePath, keyPath);

    AppDelegate delegate;
    addMonitoredHosts(delegate, count);
    // Resident size with the hosts stored and before the re-check, printed as the "before" column.
    const long baselineKb = statusFieldKb("VmRSS:");
    const Measurement recheck = measureRecheck(delegate, pki, serverProcess.baseUrl(), count);
    const Measurement curl = measureCurl(folder.path(), caPath, serverProcess.baseUrl(), count);
    std::printf("%7d  %12.3f  %12ld  %12ld  %12.3f  %12ld\n", count, recheck.wallSeconds, baselineKb,
        recheck.peakRssKb, curl.wallSeconds, curl.peakRssKb);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Child mode, as spawned by the loop below: exactly "--one <hosts>".
    if (argc == 3 && qstrcmp(argv[1], "--one") == 0)
        return runOneSize(argc, argv, QByteArray(argv[2]).toInt());

    QList<QByteArray> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << argv[i];
    if (sizes.isEmpty())
        sizes = { "1000", "10000" };
    // Flushed before any child is spawned. The children write rows to the same stdout, and a
    // header still sitting in this process's buffer would appear after their rows.
    std::printf("%7s  %12s  %12s  %12s  %12s  %12s\n", "hosts", "recheck s", "before KiB", "peak KiB",
        "curl s", "curl peak KiB");
    std::fflush(stdout);
    for (const QByteArray &size : sizes) {
        // "abc" or "0" gives 0, which stops with status 2; sizes listed earlier have already run
        // and printed.
        if (size.toInt() <= 0) {
            std::fprintf(stderr, "not a number of hosts: %s\n", size.constData());
            return 2;
        }
        // posix_spawn does not search PATH, so the program is spawned again by its absolute path.
        const QByteArray self
            = QFile::encodeName(QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath());
        char *childArgv[] = { const_cast<char *>(self.constData()), const_cast<char *>("--one"),
            const_cast<char *>(size.constData()), nullptr };
        pid_t pid = 0;
        int status = 0;
        // The first child that cannot be spawned or does not exit with 0 stops the loop with
        // status 1.
        if (posix_spawn(&pid, self.constData(), nullptr, nullptr, childArgv, environ) != 0
            || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    return 0;
}
