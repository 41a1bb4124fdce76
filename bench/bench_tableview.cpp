// How the list view copes with a long list: a 10,000-row model that answers the monitoring
// list's roles without a store, drawn by the monitoring list's delegate in the app's look, in a
// window of the app's size under the offscreen platform. Reports the time to the first screenful and
// the time of each frame while scrolling through all rows, one row per frame and one screen per
// frame. Each frame repaints the whole list, not only what scrolled into view: the worst case.

#include <bench/FrameTiming.h>
#include <core/CheckVerdict.h>
#include <ui/HostListRoles.h>
#include <ui/MonitoredHostDelegate.h>
#include <ui/Theme.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

#include <cstdio>

namespace {

constexpr int rowCount = 10'000;

class BenchModel : public QAbstractListModel
{
public:
    mutable int rowQueries = 0;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ::rowCount; }

    // As the host lists do: every value of the row at once, for the delegate.
    QMap<int, QVariant> itemData(const QModelIndex &index) const override
    {
        QMap<int, QVariant> values;
        for (int role : { int(Qt::DisplayRole), int(HostListRole::CheckedTime), int(HostListRole::Issuer),
                 int(HostListRole::IssuedOn), int(HostListRole::ExpiresOn), int(HostListRole::DaysBadge),
                 int(HostListRole::ExpiryStatus) })
            values.insert(role, data(index, role));
        return values;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const int row = index.row();
        const int days = (row * 37) % 1200;
        switch (role) {
        case Qt::DisplayRole:
            ++rowQueries;
            return QStringLiteral("host-%1.example.com").arg(row);
        case HostListRole::CheckedTime:
            return QStringLiteral("%1 minutes ago").arg(row % 59 + 2);
        case HostListRole::Issuer:
            return QStringLiteral("Example Issuing CA %1").arg(row % 7);
        case HostListRole::IssuedOn:
            return QStringLiteral("Issued:  2024-01-%1 10:00:00").arg(row % 28 + 1, 2, 10, QLatin1Char('0'));
        case HostListRole::ExpiresOn:
            return QStringLiteral("Expires: 2026-03-%1 10:00:00").arg(row % 28 + 1, 2, 10, QLatin1Char('0'));
        case HostListRole::DaysBadge:
            return days >= 1000 ? QStringLiteral("999+") : QString::number(days);
        case HostListRole::ExpiryStatus:
            return int(days < 7 ? ExpiryCategory::ExpiringSoon : ExpiryCategory::Safe);
        default:
            return {};
        }
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::apply(app);
    BenchModel model;

    QElapsedTimer firstScreen;
    firstScreen.start();
    QListView table;
    table.resize(390, 844);
    table.setUniformItemSizes(true);
    table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table.setItemDelegate(new MonitoredHostDelegate(nullptr, &table));
    table.setModel(&model);
    table.show();
    QCoreApplication::processEvents();
    table.viewport()->repaint();
    const int rowHeight = table.sizeHintForRow(0);
    std::printf("first screenful of %d rows, from a new list: %.2f ms (%d rows asked, row height %d)\n",
        rowCount, double(firstScreen.nsecsElapsed()) / 1e6, model.rowQueries, rowHeight);

    const auto measure = [&](const char *what, int step) {
        model.rowQueries = 0;
        FrameTimes frames = scrollThrough(table, step);
        report(what, std::move(frames), model.rowQueries);
    };
    measure("scroll, one row per frame", rowHeight);
    measure("scroll, a screen per frame", table.viewport()->height());
    return 0;
}
