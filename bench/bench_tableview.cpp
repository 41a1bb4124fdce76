// How the table view copes with a long list: a 10,000-row data source that fills the
// monitoring list's cells, in the app's look, in a phone-sized window under the offscreen
// platform. Reports the time to the first screenful and the time of each frame while
// scrolling through all rows, one row per frame and one screen per frame. Each frame
// repaints the whole list, not only what scrolled into view: the worst case.

#include "CustomCellForMonitoringHosts.h"
#include "FrameTiming.h"
#include "TableView.h"
#include "TableViewDataSource.h"
#include "Theme.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int rowCount = 10'000;
const QString cellIdentifier = QStringLiteral("cell");

class BenchDataSource : public TableViewDataSource
{
public:
    int rowQueries = 0;

    int numberOfRows(TableView & /*table*/) override { return rowCount; }

    ListCell *cellForRow(TableView &table, int row) override
    {
        ++rowQueries;
        auto *cell = static_cast<CustomCellForMonitoringHosts *>(table.dequeueReusableCell(cellIdentifier));
        const int days = (row * 37) % 1200;
        cell->host->setText(QStringLiteral("host-%1.example.com").arg(row));
        cell->checkedTime->setText(QStringLiteral("%1 minutes ago").arg(row % 59 + 2));
        cell->issuerName->setText(QStringLiteral("Example Issuing CA %1").arg(row % 7));
        cell->issuedOn->setText(
            QStringLiteral("Issued:  2024-01-%1 10:00:00").arg(row % 28 + 1, 2, 10, QLatin1Char('0')));
        cell->expiresOn->setText(
            QStringLiteral("Expires: 2026-03-%1 10:00:00").arg(row % 28 + 1, 2, 10, QLatin1Char('0')));
        cell->daysToExpiry->setText(days >= 1000 ? QStringLiteral("999+") : QString::number(days));
        return cell;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::apply(app);
    BenchDataSource source;

    QElapsedTimer firstScreen;
    firstScreen.start();
    TableView table;
    table.resize(390, 844);
    table.registerCell(cellIdentifier, [] { return new CustomCellForMonitoringHosts; });
    table.setDataSource(&source);
    table.show();
    QCoreApplication::processEvents();
    table.repaint();
    std::printf("first screenful of %d rows, from a new table: %.2f ms (%d rows asked, row height %d)\n",
        rowCount, double(firstScreen.nsecsElapsed()) / 1e6, source.rowQueries, table.rowHeight());

    // As when the screen appears again: every row on screen asked anew and painted.
    table.verticalScrollBar()->setValue(table.verticalScrollBar()->maximum() / 2);
    source.rowQueries = 0;
    QElapsedTimer reload;
    reload.start();
    table.reloadData();
    table.repaint();
    std::printf("screenful after reloadData: %.2f ms (%d rows asked)\n", double(reload.nsecsElapsed()) / 1e6,
        source.rowQueries);
    table.verticalScrollBar()->setValue(0);

    const auto measure = [&](const char *what, int step) {
        source.rowQueries = 0;
        FrameTimes frames = scrollThrough(table, step);
        report(what, std::move(frames), source.rowQueries);
    };
    measure("scroll, one row per frame", table.rowHeight());
    measure("scroll, a screen per frame", table.viewport()->height());
    return 0;
}
