// How the history and the monitoring list cope with 10,000 records in the real store: each
// screen in a window of the app's size under the offscreen platform, its rows read from the store
// as the table asks. Reports the time from creating the screen to its first screenful, and
// the time of each frame while scrolling through every row, one row and one screen per frame.
// Each row is drawn by the list's delegate from values the model reads from the store.

#include <bench/FrameTiming.h>
#include <monitor/AppServices.h>
#include <platform/NavigationController.h>
#include <store/CheckedHost.h>
#include <store/HostStore.h>
#include <ui/CheckedHosts.h>
#include <ui/MonitoringHosts.h>
#include <ui/Segues.h>
#include <ui/Theme.h>

#include <QApplication>
#include <QListView>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

constexpr int recordCount = 10'000;
const QDateTime benchNow(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);

// Every record in both lists; expiries from a month ago to three years ahead, so the
// monitoring rows show all three colours and "999+".
void fillStore(HostStore &store)
{
    QRandomGenerator random(7);
    for (int i = 0; i < recordCount; ++i) {
        HostValues host;
        host.hostName = QStringLiteral("host-%1.example.com").arg(i);
        host.issuer = QStringLiteral("Example Issuing CA %1").arg(i % 7);
        host.issuedOn = benchNow.addDays(-90);
        host.expiresOn = benchNow.addSecs(qint64(random.bounded(1125 * 86400)) - 30 * 86400);
        host.lastChecked = benchNow.addSecs(-qint64(random.bounded(400 * 86400)));
        host.isValidCertificate = true;
        host.isChecked = true;
        host.isMonitoring = true;
        store.insertHost(host);
    }
    if (const auto error = store.save())
        qFatal("Cannot fill the store: %s", qPrintable(error->description));
}

void measureScreen(const char *name, ScreenController *screen)
{
    QElapsedTimer firstScreen;
    firstScreen.start();
    NavigationController window(screen);
    window.resize(390, 844);
    window.show();
    QCoreApplication::processEvents();
    QListView &table = *screen->findChild<QListView *>(QStringLiteral("tableView"));
    table.viewport()->repaint();
    std::printf("%s: first screenful of %d rows: %.2f ms\n", name, table.model()->rowCount(),
        double(firstScreen.nsecsElapsed()) / 1e6);
    report("  scroll, one row per frame", scrollThrough(table, table.sizeHintForRow(0)));
    report("  scroll, a screen per frame", scrollThrough(table, table.viewport()->height()));
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::apply(app);

    AppServices::Options options;
    options.clock = [] { return benchNow; };
    AppServices services(options);
    fillStore(services.appDelegate.persistentContainer());

    measureScreen("history", makeCheckedHosts(services));
    measureScreen("monitoring list", makeMonitoringHosts(services));
    return 0;
}
