/*
 * Tests ExpiryReminders against a NotificationCenter that runs on a controllable clock and reaches
 * a fake desktop notification service over a private session bus. Each test gets a fresh temporary
 * folder for the centre's database, a fixed current time, and new service, centre and reminders
 * objects, torn down in reverse order. Scheduling is checked through the centre's pending
 * requests, keyed by host. A request fires two days before the expiry, or after one second when
 * that moment has already come. Delivery is driven by moving m_now forward and calling
 * deliverDueNotifications.
 */
#include <monitor/ExpiryReminders.h>
#include <platform/NotificationCenter.h>
#include <tests/support/FakeNotificationsService.h>
#include <tests/support/PrivateSessionBus.h>
#include <tests/support/TestMain.h>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

class TestExpiryReminders : public QObject
{
    Q_OBJECT

private:
    // One private bus for the whole test; the fake service and the centre connect to it under
    // different connection names.
    PrivateSessionBus m_bus;
    std::unique_ptr<QTemporaryDir> m_folder;
    // The clock below returns this member, so assigning it moves time for the centre and the
    // reminders together.
    QDateTime m_now;
    std::unique_ptr<FakeNotificationsService> m_service;
    std::unique_ptr<NotificationCenter> m_centre;
    std::unique_ptr<ExpiryReminders> m_reminders;

    // Returns a default PendingNotification when there are zero or several requests, so the field
    // checks that follow fail instead of indexing out of range.
    PendingNotification onlyPending() const
    {
        const QList<PendingNotification> pending = m_centre->pendingNotificationRequests();
        return pending.size() == 1 ? pending[0] : PendingNotification {};
    }

private Q_SLOTS:
    // Without a bus address no test can run; the bus's error text explains why.
    void initTestCase() { QVERIFY2(!m_bus.address().isEmpty(), qPrintable(m_bus.errorString())); }

    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
        m_service = std::make_unique<FakeNotificationsService>(m_bus.connect(u"service"_qs));
        // Checks that the fake service holds its bus name before the centre is built.
        QVERIFY(m_service->isRegistered());
        // Captures this and reads m_now on each call, not once at construction.
        const Clock clock = [this] { return m_now; };
        m_centre = std::make_unique<NotificationCenter>(
            m_folder->filePath(u"HostData.sqlite"_qs), clock, m_bus.connect(u"app"_qs));
        m_reminders = std::make_unique<ExpiryReminders>(*m_centre, clock);
    }

    void cleanup()
    {
        m_reminders.reset();
        m_centre.reset();
        m_service.reset();
    }

    void schedulesTwoDaysBeforeTheExpiry_data()
    {
        QTest::addColumn<qint64>("expiryInMs");
        QTest::addColumn<qint64>("intervalMs");
        // Milliseconds in a day: 24 × 60 × 60 × 1000.
        constexpr qint64 day = 86'400'000;
        // Ten days ahead minus the two-day lead leaves an interval of eight days.
        QTest::addRow("ten days ahead: in eight days") << 10 * day << 8 * day;
        QTest::addRow("two days and an hour ahead: in an hour") << 2 * day + 3'600'000 << qint64(3'600'000);
        // When the expiry is two days away or less, the interval is 1000 ms rather than zero or
        // negative.
        QTest::addRow("exactly two days ahead: at once") << 2 * day << qint64(1000);
        QTest::addRow("one hour ahead: at once") << qint64(3'600'000) << qint64(1000);
        QTest::addRow("one millisecond ahead: at once") << qint64(1) << qint64(1000);
    }

    void schedulesTwoDaysBeforeTheExpiry()
    {
        QFETCH(qint64, expiryInMs);
        QFETCH(qint64, intervalMs);
        m_reminders->scheduleExpiryReminder(u"a.test"_qs, m_now.addMSecs(expiryInMs));
        const PendingNotification pending = onlyPending();
        QCOMPARE(pending.request.identifier, u"a.test");
        QCOMPARE(pending.request.trigger.timeInterval, milliseconds(intervalMs));
        // The fire date is the current time plus the interval.
        QCOMPARE(pending.fireDate, m_now.addMSecs(intervalMs));
        // Badge 1 is one more than the centre's badge, which this test never raises.
        const NotificationContent expected { u"SSL cert expires soon"_qs,
            u"Certificate for 'a.test' expires soon. Renew it before it expires!"_qs,
            NotificationSound::Default, 1,
            // The expiry it was made for, kept with it.
            m_now.addMSecs(expiryInMs).toUTC().toString(Qt::ISODateWithMs) };
        QCOMPARE(pending.request.content, expected);
    }

    void noReminderForAnExpiryThatIsNotAhead_data()
    {
        QTest::addColumn<std::optional<qint64>>("expiryInSeconds");
        // An expiry exactly now is treated like the past and gets no reminder, while one
        // millisecond ahead still fires after a second.
        QTest::addRow("now") << std::optional<qint64>(0);
        QTest::addRow("a second ago") << std::optional<qint64>(-1);
        QTest::addRow("absent") << std::optional<qint64>();
    }

    void noReminderForAnExpiryThatIsNotAhead()
    {
        QFETCH(std::optional<qint64>, expiryInSeconds);
        const std::optional<QDateTime> expiry
            = expiryInSeconds ? std::optional(m_now.addSecs(*expiryInSeconds)) : std::nullopt;
        m_reminders->scheduleExpiryReminder(u"a.test"_qs, expiry);
        QVERIFY(m_centre->pendingNotificationRequests().isEmpty());
    }

    void theReminderRaisesTheBadgeByOne()
    {
        m_centre->setApplicationIconBadgeNumber(3);
        m_reminders->scheduleExpiryReminder(u"a.test"_qs, m_now.addDays(10));
        // The badge of 3 set on the centre becomes 4 in the scheduled content.
        QCOMPARE(onlyPending().request.content.badge, 4);
    }

    void startStopStartLeavesOneReminderFromTheLastExpiry()
    {
        // Authorization is asked for again on each start. The second schedule must still leave a
        // single request, firing 20 − 2 = 18 days from now.
        m_reminders->requestReminderAuthorization();
        m_reminders->scheduleExpiryReminder(u"a.test"_qs, m_now.addDays(10));
        m_reminders->cancelExpiryReminder(u"a.test"_qs);
        QVERIFY(m_centre->pendingNotificationRequests().isEmpty());
        m_reminders->requestReminderAuthorization();
        m_reminders->scheduleExpiryReminder(u"a.test"_qs, m_now.addDays(20));
        QCOMPARE(onlyPending().fireDate, m_now.addDays(18));
    }

    void aDeliveredReminderReachesTheDesktopAndOutlivesCancelling()
    {
        // a.test fires in 60 seconds (two days and a minute, minus the two-day lead); b.test fires
        // in eight days.
        m_reminders->scheduleExpiryReminder(u"a.test"_qs, m_now.addDays(2).addSecs(60));
        m_reminders->scheduleExpiryReminder(u"b.test"_qs, m_now.addDays(10));
        // Moves the clock by exactly that minute, so only a.test is due.
        m_now = m_now.addSecs(60);
        m_centre->deliverDueNotifications();
        QTRY_COMPARE(m_service->shown().size(), 1);
        const ShownNotification shown = m_service->shown().constFirst();
        QCOMPARE(shown.summary, u"SSL cert expires soon");
        QCOMPARE(shown.body, u"Certificate for 'a.test' expires soon. Renew it before it expires!");
        // The default sound reaches the desktop as this sound-name hint.
        QCOMPARE(shown.hints.value(u"sound-name"_qs).toString(), u"message-new-instant");
        QCOMPARE(m_centre->applicationIconBadgeNumber(), 1);

        // Cancelling removes only pending requests; the one already delivered stays in the
        // delivered list.
        m_reminders->cancelExpiryReminder(u"a.test"_qs);
        m_reminders->cancelExpiryReminder(u"b.test"_qs);
        QVERIFY(m_centre->pendingNotificationRequests().isEmpty());
        QCOMPARE(m_centre->deliveredNotifications().size(), 1);
        QCOMPARE(m_centre->deliveredNotifications().constFirst().request.identifier, u"a.test");
    }
};

KESTRAVE_TEST_MAIN(TestExpiryReminders)
#include "tst_expiryreminders.moc"
