/*
 * Exercises the two host list models over the SavedHostManager that ScreenServices holds:
 * CheckedHostsModel for the history list and MonitoredHostsModel for the monitoring list. Each
 * test seeds hosts at times relative to the services' fixed now, then builds a model, mostly under
 * QAbstractItemModelTester. It compares the rows, flattened by modelContents across the chosen
 * roles. MonitoredHostsModel reads time through a callback that returns that same now, so relative
 * texts such as "1 hour ago" stay stable.
 */
#include <core/CheckVerdict.h>
#include <core/OrphanFunctions.h>
#include <platform/NavigationController.h>
#include <tests/support/TestMain.h>
#include <tests/ui/ScreenTestSupport.h>
#include <ui/CheckedHostsModel.h>
#include <ui/HostListRoles.h>
#include <ui/MonitoredHostsModel.h>

#include <QAbstractItemModelTester>
#include <QMap>
#include <QSignalSpy>

namespace {

// Seconds in a day; expiries and check times are given in seconds.
constexpr qint64 day = 86400;

// Role order here sets the order of the values joined in each flattened row.
const QList<int> historyRoles { Qt::DisplayRole, HostListRole::Monitored };
const QList<int> monitoringRoles { Qt::DisplayRole, HostListRole::Issuer, HostListRole::CheckedTime,
    HostListRole::DaysBadge, HostListRole::DaysCaption, HostListRole::ExpiryStatus };

} // namespace

class TestHostListModels : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScreenServices> m_services;

    SavedHostManager &manager() { return m_services->manager(); }
    ExpiryReminders &reminders() { return m_services->services().expiryReminders; }
    QDateTime now() const { return m_services->now; }

    void addChecked(const QString &name, bool monitoring, qint64 checkedSecondsAgo)
    {
        // A host in the history that expires in 60 days and was checked the given number of
        // seconds ago; monitoring decides whether it is also in the monitoring list.
        m_services->addHost(name, true, monitoring, now().addDays(60), now().addSecs(-checkedSecondsAgo));
    }

    void addMonitored(const QString &name, qint64 expiresIn)
    {
        // A host in the monitoring list only, checked an hour ago, which is why the rows below
        // read "1 hour ago".
        m_services->addHost(name, false, true, now().addSecs(expiresIn), now().addSecs(-3600));
    }

private Q_SLOTS:
    void init() { m_services = std::make_unique<ScreenServices>(); }
    void cleanup() { m_services.reset(); }

    // Hosts checked 300, 20 and 10 seconds ago come out newest first. The monitored-only host is
    // left out of the history.
    void historyIsNewestFirstWithTheEye()
    {
        addChecked(u"old.test"_qs, false, 300);
        addChecked(u"watched.test"_qs, true, 20);
        addChecked(u"new.test"_qs, false, 10);
        addMonitored(u"monitored-only.test"_qs, 3 * day);
        CheckedHostsModel model(manager(), reminders());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(modelContents(model, historyRoles),
            QStringList({ u"new.test | false"_qs, u"watched.test | true"_qs, u"old.test | false"_qs }));
    }

    void monitoringIsSoonestExpiryFirstWithItsValues()
    {
        // Each expiry sits an hour past whole days, so the badges read 1 and 3 away from a day
        // boundary. 1200 days caps at "999+", and a past expiry reads EXPIRED.
        addMonitored(u"later.test"_qs, 1200 * day);
        addMonitored(u"expired.test"_qs, -2 * day);
        addMonitored(u"soon.test"_qs, 3 * day + 3600);
        addMonitored(u"tomorrow.test"_qs, day + 3600);
        // A history-only host must not appear in the monitoring list.
        m_services->addHost(u"history-only.test"_qs, true, false, now().addDays(9), now());
        MonitoredHostsModel model(manager(), reminders(), [this] { return now(); });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString expired = QString::number(int(ExpiryCategory::Expired));
        const QString soon = QString::number(int(ExpiryCategory::ExpiringSoon));
        const QString safe = QString::number(int(ExpiryCategory::Safe));
        QCOMPARE(modelContents(model, monitoringRoles),
            QStringList(
                { u"expired.test | Test CA expired.test | 1 hour ago | EXPIRED | days left | "_qs + expired,
                    u"tomorrow.test | Test CA tomorrow.test | 1 hour ago | 1 | day left | "_qs + soon,
                    u"soon.test | Test CA soon.test | 1 hour ago | 3 | days left | "_qs + soon,
                    u"later.test | Test CA later.test | 1 hour ago | 999+ | days left | "_qs + safe }));
        const CheckedHost stored = manager().fetchHostsNamed(u"soon.test"_qs).value(0);
        // Row 2 is soon.test in soonest-expiry order, so its dates come from that stored host.
        QCOMPARE(modelContents(model, { HostListRole::IssuedOn, HostListRole::ExpiresOn }).at(2),
            u"Issued:  "_qs + dateToString(*stored.issuedOn()) + u" | Expires: "_qs
                + dateToString(*stored.expiresOn()));
    }

    // A host whose latest re-check gave no certificate keeps its place and its stored values,
    // and says since when and why it gives none; the others say nothing.
    void aHostWithoutAnswerSaysSinceWhenAndWhy()
    {
        addMonitored(u"down.test"_qs, 3 * day);
        addMonitored(u"up.test"_qs, 2 * day);
        // up.test's latest check has no reason; down.test's has a refusal three hours ago.
        // down.test expires later, so it still comes second and shows its stored badge of 3.
        const auto kept
            = manager().latestChecks().keep({ { u"up.test"_qs, now().addSecs(-7200), std::nullopt },
                { u"down.test"_qs, now().addSecs(-3 * 3600), u"Connection refused by the host."_qs } });
        QVERIFY(!kept.error);
        MonitoredHostsModel model(manager(), reminders(), [this] { return now(); });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(modelContents(model,
                     { Qt::DisplayRole, HostListRole::DaysBadge, HostListRole::NoAnswerSince,
                         HostListRole::NoAnswerReason }),
            QStringList({ u"up.test | 2 |  | "_qs,
                u"down.test | 3 | No answer since 3 hours ago | Connection refused by the host."_qs }));
    }

    // What a delegate asks to draw a row: every value at once, the same as one by one.
    void itemDataHasEveryValueOfTheRow()
    {
        addMonitored(u"a.test"_qs, 3 * day);
        MonitoredHostsModel model(manager(), reminders(), [this] { return now(); });
        const QModelIndex index = model.index(0, 0);
        const QMap<int, QVariant> values = model.itemData(index);
        // itemData holds one value per role name, each equal to what data() gives for that role. A
        // row past the end gives an empty map.
        QCOMPARE(values.size(), model.roleNames().size());
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            QCOMPARE(value.value(), model.data(index, value.key()));
        QVERIFY(model.itemData(model.index(1, 0)).isEmpty());
    }

    // Rows are read from the store as it is now; the row count, which views ask for on every
    // index, follows the store at the reset that tells the views it changed.
    void everyAnswerComesFromTheStoreAsItIsNow()
    {
        addChecked(u"a.test"_qs, false, 20);
        CheckedHostsModel model(manager(), reminders());
        QCOMPARE(rowHosts(model), QStringList { u"a.test"_qs });
        addChecked(u"b.test"_qs, false, 10);
        // The row count stays at 1 until reload, yet row 0 already reads the newest host, b.test,
        // from the store.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0, 0).data().toString(), u"b.test"_qs);
        model.reload();
        QCOMPARE(model.rowCount(), 2);
        // Marking a.test checked makes it the newest, so it moves to the top without a reload.
        manager().markHostsChecked(manager().fetchHostsNamed(u"a.test"_qs));
        QCOMPARE(rowHosts(model), (QStringList { u"a.test"_qs, u"b.test"_qs }));
    }

    void outOfRangeIndexesReadNothing()
    {
        addChecked(u"a.test"_qs, true, 20);
        CheckedHostsModel model(manager(), reminders());
        QVERIFY(!model.index(1, 0).isValid());
        // Column 1, children of a row, and removals that reach past the last row all give nothing,
        // and the row count is unchanged.
        QVERIFY(!model.data(model.index(0, 0).siblingAtColumn(1)).isValid());
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
        QVERIFY(!model.removeRows(1, 1));
        QVERIFY(!model.removeRows(0, 2));
        QCOMPARE(model.rowCount(), 1);
    }

    void removingRowsTellsTheViewsFirst_data()
    {
        QTest::addColumn<bool>("history");
        QTest::addRow("history") << true;
        QTest::addRow("monitoring list") << false;
    }

    void removingRowsTellsTheViewsFirst()
    {
        QFETCH(bool, history);
        // All three hosts are both checked and monitored, so each model lists all three.
        addChecked(u"c.test"_qs, true, 30);
        addChecked(u"b.test"_qs, true, 20);
        addChecked(u"a.test"_qs, true, 10);
        std::unique_ptr<HostListModel> model;
        if (history)
            model = std::make_unique<CheckedHostsModel>(manager(), reminders());
        else
            model = std::make_unique<MonitoredHostsModel>(manager(), reminders(), [this] { return now(); });
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList before = rowHosts(*model);
        QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);

        // Removing the middle row emits rowsRemoved once. The host stays stored because the other
        // list still holds it, and that list still counts three.
        QVERIFY(model->removeRows(1, 1));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(rowHosts(*model), (QStringList { before.at(0), before.at(2) }));
        // Each list keeps the host that the other still holds.
        QCOMPARE(manager().fetchHostsNamed(before.at(1)).size(), 1);
        QCOMPARE(
            hostNames(history ? manager().fetchMonitoredHosts() : manager().fetchCheckedHosts()).size(), 3);
    }

    void reloadResetsTheViews()
    {
        CheckedHostsModel model(manager(), reminders());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        addChecked(u"a.test"_qs, false, 10);
        // reload emits exactly one modelReset, after which the new host appears.
        model.reload();
        QCOMPARE(reset.size(), 1);
        QCOMPARE(rowHosts(model), QStringList { u"a.test"_qs });
    }
};

KESTRAVE_TEST_MAIN(TestHostListModels)
#include "tst_hostlistmodels.moc"
