// Measures the host store with 100,000 records, half of them monitored, and asks the sqlite3
// tool the same questions of the same file. Prints medians and the ratio between them.
#include <store/AppDelegate.h>
#include <store/SavedHostManager.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Half the records are monitored and three in four are in the history, so the history holds
// 75,000.
constexpr int recordCount = 100'000;
// Every "now" in the run is this fixed instant, so counts and expiries come out the same on each
// run.
const QDateTime benchNow(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

double median(QList<double> values)
{
    // Sorts its own copy and returns the upper middle for an even count, so four values give the
    // third smallest; an empty list gives 0.
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

// Milliseconds per run of the work, median over the runs.
double timeRuns(int runs, const std::function<void(int run)> &work)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        work(run);
        // Nanoseconds are turned into fractional milliseconds, so sub-millisecond reads still
        // show.
        times << double(timer.nsecsElapsed()) / 1e6;
    }
    return median(times);
}

QString hostName(int number)
{
    // A number always gives the same name, which lets the re-check timings reach records that
    // fillStore stored.
    return u"host-%1.example"_qs.arg(number);
}

// Every fourth record is in each of: both lists, the history only, the monitoring list only,
// and the history only; expiries spread from a month ago to a year ahead.
void fillStore(HostStore &store)
{
    // The fixed seed makes every run build the same expiries and check times.
    QRandomGenerator random(42);
    for (int i = 0; i < recordCount; ++i) {
        HostValues host;
        host.hostName = hostName(i);
        host.issuer = u"Bench CA"_qs;
        host.issuedOn = benchNow.addDays(-90);
        // bounded gives 0 up to just under 395 days; less 30 days, that spans 30 days before now
        // to just under 365 days after it.
        host.expiresOn = benchNow.addSecs(qint64(random.bounded(395 * 86400)) - 30 * 86400);
        host.lastChecked = benchNow.addSecs(-qint64(random.bounded(365 * 86400)));
        host.isValidCertificate = true;
        // Records with i % 4 == 2 are left out of the history, and the even ones are monitored.
        host.isChecked = i % 4 != 2;
        host.isMonitoring = i % 2 == 0;
        store.insertHost(host);
    }
    // One save covers all records; a failing save ends the run, because every later timing would
    // read an incomplete store.
    if (const auto error = store.save())
        qFatal("Cannot fill the store: %s", qPrintable(error->description));
}

// The sqlite3 tool's own time for one question: a process that asks it `repeats` times, less
// a process that asks "SELECT 1;" as often, divided by `repeats`; median over five pairs.
double sqliteMilliseconds(
    const QString &path, const std::function<QString(int repeat)> &question, int repeats)
{
    // Times the whole process, with start, file open and exit included; a wait past 600,000 ms or
    // a non-zero exit ends the run with the tool's error text.
    const auto runTool = [&path](const QString &script) {
        QProcess tool;
        QElapsedTimer timer;
        timer.start();
        tool.start(u"sqlite3"_qs, { path });
        tool.write(script.toUtf8());
        tool.closeWriteChannel();
        if (!tool.waitForFinished(600'000) || tool.exitCode() != 0)
            qFatal("sqlite3 failed: %s", tool.readAllStandardError().constData());
        return double(timer.nsecsElapsed()) / 1e6;
    };
    // Results go to /dev/null, so writing rows to the pipe is not part of the time.
    QString asked = u".output /dev/null\n"_qs;
    QString baseline = asked;
    // The baseline carries as many statements, so subtracting it leaves only the cost of the
    // questions.
    for (int repeat = 0; repeat < repeats; ++repeat) {
        asked += question(repeat) + u'\n';
        baseline += u"SELECT 1;\n"_qs;
    }
    QList<double> times;
    for (int pair = 0; pair < 5; ++pair)
        times << (runTool(asked) - runTool(baseline)) / repeats;
    return median(times);
}

void printRow(const char *question, double ours, double tool)
{
    // The ratio is ours over the tool's, so above 1 means slower; a tool time of 0 or less prints
    // dashes instead.
    if (tool > 0)
        std::printf("%-44s %10.3f ms %10.3f ms %7.2f\n", question, ours, tool, ours / tool);
    else
        std::printf("%-44s %10.3f ms %13s %7s\n", question, ours, "-", "-");
}

QString msecs(const QDateTime &instant)
{
    // Decimal milliseconds since the epoch, the numbers the SQL below compares expires_on with.
    return QString::number(instant.toMSecsSinceEpoch());
}

} // namespace

int main(int argc, char *argv[])
{
    // Never the user's own store.
    QTemporaryDir home;
    // Set before the application object and either delegate exist.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    QCoreApplication app(argc, argv);

    double fillMs = 0;
    {
        // This delegate fills and saves, then goes out of scope, so the open timed below starts
        // from a store already on disk; the fill time includes the container's first opening.
        AppDelegate delegate;
        QElapsedTimer timer;
        timer.start();
        fillStore(delegate.persistentContainer());
        fillMs = double(timer.nsecsElapsed()) / 1e6;
    }

    AppDelegate delegate;
    // The manager reads time only from this clock, so its expiry counts use the same instant as
    // the SQL bounds.
    SavedHostManager manager(delegate, [] { return benchNow; });
    QElapsedTimer openTimer;
    openTimer.start();
    // Only this first call, which opens the store, is timed.
    delegate.persistentContainer();
    const double openMs = double(openTimer.nsecsElapsed()) / 1e6;
    const QString path = delegate.persistentContainer().path();
    // Read once; it bounds the random positions and places the scroll walks below.
    const qsizetype historySize = manager.checkedHostCount();
    std::printf(
        "%d records: %lld in the history, %lld monitored (%lld expired, %lld expiring within 7 days)\n\n",
        recordCount, qlonglong(historySize), qlonglong(manager.monitoredHostCount()),
        qlonglong(manager.countMonitoredHostsByExpiry(ExpiryFilter::expired)),
        qlonglong(manager.countMonitoredHostsByExpiry(ExpiryFilter::expiringSoon)));
    std::printf("%-44s %13s %13s %7s\n", "question (median)", "kestrave", "sqlite3", "ratio");

    // 101 runs, so the median is a single middle run.
    const double refresh = timeRuns(101, [&](int) {
        manager.purgeUnlistedHosts();
        manager.checkedHostCount();
        manager.monitoredHostCount();
        manager.countMonitoredHostsByExpiry(ExpiryFilter::expiringSoon);
        manager.countMonitoredHostsByExpiry(ExpiryFilter::expired);
    });
    const QString now = msecs(benchNow);
    // 604800 seconds is expiringSoonSeconds; the strict bounds leave out both end instants, as
    // expiryCategory does.
    const QString horizon = msecs(benchNow.addSecs(604800));
    const double refreshTool = sqliteMilliseconds(
        path,
        [&](int) {
            // Each statement stands for one call above: the unlisted rows a purge looks for, then
            // the four counts.
            return u"SELECT id FROM CheckedHost WHERE is_checked = 0 AND is_monitoring = 0;"
                   "SELECT COUNT(*) FROM CheckedHost WHERE is_checked = 1;"
                   "SELECT COUNT(*) FROM CheckedHost WHERE is_monitoring = 1;"
                   "SELECT COUNT(*) FROM CheckedHost WHERE is_monitoring = 1 AND expires_on > %1 AND "
                   "expires_on < %2;"
                   "SELECT COUNT(*) FROM CheckedHost WHERE is_monitoring = 1 AND expires_on < %1;"_qs.arg(
                       now, horizon);
        },
        200);
    printRow("home screen refresh (purge + 4 counts)", refresh, refreshTool);

    // Only 11 runs, because each one reads the whole history.
    const double history = timeRuns(11, [&](int) { manager.fetchCheckedHosts(); });
    const double historyTool = sqliteMilliseconds(
        path,
        [](int) {
            // The history with the latest check first, ties broken by descending id.
            return u"SELECT * FROM CheckedHost WHERE is_checked = 1 ORDER BY last_checked DESC, id DESC;"_qs;
        },
        5);
    printRow("fetch the history", history, historyTool);

    QList<qsizetype> positions;
    // A separate fixed seed; bounded needs a history of at least one record.
    QRandomGenerator random(7);
    for (int i = 0; i < 201; ++i)
        positions << random.bounded(qint64(historySize));
    const double row
        = timeRuns(int(positions.size()), [&](int run) { manager.checkedHostAt(positions.at(run)); });
    const double rowTool = sqliteMilliseconds(
        path,
        [&](int repeat) {
            // The same position list, indexed by repeat, makes the tool read the same rows as the
            // manager.
            return u"SELECT * FROM CheckedHost WHERE is_checked = 1 ORDER BY last_checked DESC, id DESC LIMIT 1 OFFSET %1;"_qs
                .arg(positions.at(repeat));
        },
        int(positions.size()));
    printRow("one history row at a random position", row, rowTool);

    // With 75,000 in the history this walk covers rows 37,500 to 38,500 and the mean walk 18,750
    // to 19,750, so neither reads rows the other already read.
    const qsizetype walkStart = historySize / 2;
    const double nextRow = timeRuns(1001, [&](int run) { manager.checkedHostAt(walkStart + run); });
    // There is no tool counterpart, so 0 is passed and dashes are printed.
    printRow("the next history row (scrolling)", nextRow, 0);
    // The rows come a page at a time: the mean shows what the page reads cost per row.
    const double scrolled = timeRuns(1, [&](int) {
        for (int row = 0; row < 1001; ++row)
            manager.checkedHostAt(walkStart / 2 + row);
    });
    printRow("the next history row (scrolling, mean)", scrolled / 1001, 0);

    // While a change is pending (a failed save, or a re-check answer before its save) the
    // reads lay the pending rows over the table.
    CheckedHost pending = manager.checkedHostAt(0);
    // This issuer change is the pending change that the next two timings read through, until
    // saveChanges.
    pending.setIssuer(u"Pending CA"_qs);
    const double pendingRefresh = timeRuns(21, [&](int) {
        manager.checkedHostCount();
        manager.monitoredHostCount();
        manager.countMonitoredHostsByExpiry(ExpiryFilter::expiringSoon);
        manager.countMonitoredHostsByExpiry(ExpiryFilter::expired);
    });
    printRow("4 counts with a change pending", pendingRefresh, 0);
    const double pendingRow
        = timeRuns(int(positions.size()), [&](int run) { manager.checkedHostAt(positions.at(run)); });
    printRow("a random history row with a change pending", pendingRow, 0);
    // Saving here means the check timings that follow start with nothing pending.
    manager.saveChanges();

    int checked = 0;
    const double recheck = timeRuns(51, [&](int) {
        // checked keeps counting across runs, so hosts 0, 7, up to 350 are each checked once, and
        // all were stored by fillStore.
        manager.saveCheck(hostName(checked++ * 7), u"2026-01-01 00:00:00Z"_qs, benchNow, true, true, false);
    });
    const double recheckTool = sqliteMilliseconds(
        path,
        [&](int repeat) {
            // repeat * 11 reaches hosts 0 to 550, all of them stored.
            return u"UPDATE CheckedHost SET last_checked = %1, is_checked = 1 WHERE host_name = '%2';"_qs.arg(
                now, hostName(repeat * 11));
        },
        51);
    printRow("record a check of a stored host", recheck, recheckTool);

    int added = 0;
    const double newHost = timeRuns(51, [&](int) {
        // No stored record has a "new-" name, so each call adds a record.
        manager.saveCheck(
            u"new-%1.example"_qs.arg(added++), u"2026-01-01 00:00:00Z"_qs, benchNow, true, true, false);
    });
    const double newHostTool = sqliteMilliseconds(
        path,
        [&](int repeat) {
            return u"INSERT INTO CheckedHost (expires_on, host_name, is_checked, is_monitoring, "
                   u"is_valid_certificate, "
                   "last_checked) VALUES (%1, 'cli-%2.example', 1, 0, 1, %1);"_qs.arg(now)
                       .arg(repeat);
        },
        51);
    printRow("record a check of a new host", newHost, newHostTool);

    // Printed last, though both times were measured before the other timings.
    printRow("open the store (first use, with quick_check)", openMs, 0);
    printRow("fill: 100,000 new records in one save", fillMs, 0);
    return 0;
}
