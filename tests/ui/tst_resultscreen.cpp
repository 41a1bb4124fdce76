/*
 * Tests the result screen a finished check opens. Each test hands a pipe-separated answer to the
 * screen through the result segue. It then reads the shown labels, icons and buttons, the host
 * record written to the store, and the reminders scheduled with the notifications. init builds and
 * shows a fresh ScreenFixture and cleanup drops it, so records and reminders never carry over.
 * Tests that need hosts stored first, or another window height, replace it with their own. The
 * handed-over answer decides what is shown; later changes to the shared check state are expected
 * to have no effect.
 */
#include <QListView>
#include <platform/NavigationBar.h>
#include <platform/View.h>
#include <tests/support/TestMain.h>
#include <tests/ui/ScreenFixture.h>
#include <ui/HostListScreen.h>
#include <ui/Images.h>
#include <ui/ResultViewController.h>
#include <ui/ScreenGlobals.h>
#include <ui/Segues.h>
#include <ui/Theme.h>
#include <ui/ViewController.h>
#include <ui/WindowSize.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>

namespace {

// Builds an eight-field answer: host, issuer, issue date, expiry, a day count of 1500, then the
// three flags, which callers pass as one "a|||b|||c" string. From the rows below, "0" in the first
// flag means expired, in the second untrusted, and in the third a certificate for another host.
QString answer(const QString &host, const QString &flags, const QString &expiry = u"2030-01-01 00:00:00Z"_qs)
{
    return host + u"|||Test CA|||2025-01-01 00:00:00Z|||"_qs + expiry + u"|||1500|||"_qs + flags;
}

// The seven detail fields that may follow the flags: alternative names, key, signature algorithm,
// serial number, SHA-256 fingerprint, TLS version and chain. The values holding "\n" check that
// multi-line fields keep their lines.
const QString detailFields
    = u"|||DNS:a.test\nIP:192.0.2.1|||EC P-256|||ecdsa-with-SHA256|||0A1B2C|||"
      "3F:A4:9C:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC|||"
      "TLSv1.3|||CN=a.test\nCN=Test Intermediate,O=Test"_qs;

} // namespace

class TestResultScreen : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScreenFixture> m_app;

    // Opens the result screen as a check does, handing the answer over with the segue.
    ResultViewController *showAnswer(const QString &text)
    {
        // The answer is set as a property in the segue's preparation callback, the way a check
        // passes it, rather than through the shared check state.
        m_app->home().performSegue(goToResultSegue, nullptr,
            [&text](ScreenController *result) { result->setProperty(answerProperty, text); });
        // Null when the segue did not leave a result screen on top, so every caller verifies the
        // pointer before using it.
        auto *result = qobject_cast<ResultViewController *>(m_app->top());
        // Loads the view so the ui() widgets are filled before the test reads them.
        if (result)
            result->loadViewIfNeeded();
        return result;
    }

    // Reminders are matched to a host by their request identifier, which the tests expect to be
    // the host name; reminders for other hosts are left out.
    QList<PendingNotification> pendingFor(const QString &host)
    {
        QList<PendingNotification> matching;
        for (const PendingNotification &pending : m_app->notifications().pendingNotificationRequests()) {
            if (pending.request.identifier == host)
                matching.append(pending);
        }
        return matching;
    }

private Q_SLOTS:
    void init()
    {
        // Each test function and each data row gets its own fixture, so hosts and reminders stored
        // by one never reach the next.
        m_app = std::make_unique<ScreenFixture>();
        m_app->show();
    }

    void cleanup() { m_app.reset(); }

    // storedValid is what the stored record's isValidCertificate() must return. The expired row
    // has all three flags at "0" yet shows Expired, so expiry wins over trust and host. The
    // untrusted row has its third flag at "0" too and shows Untrusted, so trust wins over host
    // match. Only the expired row stores an invalid certificate.
    void showsTheVerdict_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expiryCaption");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<bool>("storedValid");
        QTest::addRow("valid") << u"1|||1|||1"_qs << u"Valid Certificate"_qs
                               << u"The certificate is valid and trusted."_qs << u"EXPIRES ON"_qs << false
                               << true;
        QTest::addRow("expired, also untrusted and for another host")
            << u"0|||0|||0"_qs << u"Expired Certificate"_qs << u"The certificate has expired."_qs
            << u"EXPIRED ON"_qs << true << false;
        QTest::addRow("untrusted") << u"1|||0|||0"_qs << u"Untrusted Certificate"_qs
                                   << u"This certificate looks self-signed."_qs << u"EXPIRES ON"_qs << true
                                   << true;
        // Eight separators after the flags leave the seven detail fields empty and put the text
        // that follows in the field after them, where the service's reason is read.
        const QString reasonAfterDetails = QString(u"|||"_qs).repeated(8);
        // The reason is shown with its first letter raised and a period added.
        QTest::addRow("untrusted, with the service's reason")
            << u"1|||0|||1"_qs + reasonAfterDetails + u"the host did not send its intermediate certificate"_qs
            << u"Untrusted Certificate"_qs << u"The host did not send its intermediate certificate."_qs
            << u"EXPIRES ON"_qs << true << true;
        // A reason of "self-signed" gives the same wording as an untrusted answer with no reason.
        QTest::addRow("untrusted, self-signed by the service's reason")
            << u"1|||0|||1"_qs + reasonAfterDetails + u"self-signed"_qs << u"Untrusted Certificate"_qs
            << u"This certificate looks self-signed."_qs << u"EXPIRES ON"_qs << true << true;
        QTest::addRow("host mismatch")
            << u"1|||1|||0"_qs << u"Insecure Certificate"_qs
            << u"Installed certificate is not for this host."_qs << u"EXPIRES ON"_qs << true << true;
        // An empty flag and "yes" are expected to count as passing; in these rows only "0" fails.
        QTest::addRow("empty flags pass")
            << u"|||yes|||"_qs << u"Valid Certificate"_qs << u"The certificate is valid and trusted."_qs
            << u"EXPIRES ON"_qs << false << true;
    }

    void showsTheVerdict()
    {
        QFETCH(QString, flags);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, expiryCaption);
        QFETCH(bool, failing);
        QFETCH(bool, storedValid);
        ResultViewController *result = showAnswer(answer(u"a.test"_qs, flags));
        QVERIFY(result);
        const Ui::ResultViewController &view = result->ui();
        QCOMPARE(view.infoHost->text(), u"a.test"_qs);
        QCOMPARE(view.infoIssuer->text(), u"Test CA"_qs);
        QCOMPARE(view.infoIssuedOn->text(), u"2025-01-01 00:00:00Z"_qs);
        // The expiry cell joins the expiry with the day count as "date (N days)".
        QCOMPARE(view.infoExpiresOn->text(), u"2030-01-01 00:00:00Z (1500 days)"_qs);
        QCOMPARE(view.infoStatus->text(), title);
        QCOMPARE(view.labelStatus->text(), message);
        QCOMPARE(view.labelExpiresOn->text(), expiryCaption);
        // Failing verdicts must show red status text and the invalid icon; passing rows are not
        // checked for colour.
        if (failing) {
            QCOMPARE(textColor(view.infoStatus), QColor::fromRgbF(0.75f, 0.2f, 0.2f));
            QCOMPARE(view.statusIcon->image().cacheKey(), imageNamed(u"Invalid Icon"_qs).cacheKey());
        }
        // Showing a result never starts monitoring: the button offers to start and the icon shows
        // the host as not monitored.
        QCOMPARE(view.monitoringButton->text(), QString(startMonitoringTitle));
        QCOMPARE(view.monitoringIcon->image().cacheKey(), imageNamed(notMonitoredIconName).cacheKey());

        // Showing the result alone stores exactly one record for the host, checked but not
        // monitored.
        const QList<CheckedHost> stored = m_app->hosts().fetchHostsNamed(u"a.test"_qs);
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0].isChecked());
        QVERIFY(!stored[0].isMonitoring());
        QCOMPARE(stored[0].isValidCertificate(), storedValid);
        // The name takes the data tag up to its first comma, with spaces turned into hyphens. For
        // example, "host mismatch" becomes "result-host-mismatch", while all three untrusted rows
        // become "result-untrusted".
        m_app->screenshot(u"result-"_qs
            + QString::fromLatin1(QTest::currentDataTag()).section(u',', 0, 0).replace(u' ', u'-'));
    }

    void emptyFieldsAreNotAvailable()
    {
        // The fields before the flags are left empty.
        ResultViewController *result = showAnswer(u"||||||||||||||||||||||1|||1|||1"_qs);
        QVERIFY(result);
        // Empty fields show the not-available text instead of blank labels.
        QCOMPARE(result->ui().infoHost->text(), QString(notAvailableText));
        QCOMPARE(result->ui().infoIssuer->text(), QString(notAvailableText));
        QCOMPARE(result->ui().infoIssuedOn->text(), QString(notAvailableText));
        // The expiry cell is still built from the empty expiry and day count, so it shows " (
        // days)" rather than the not-available text.
        QCOMPARE(result->ui().infoExpiresOn->text(), u" ( days)"_qs);
    }

    // Each row has fewer than the eight fields answer() builds; "seven fields" lacks only the
    // third flag.
    void aShortAnswerSaysNothingAboutValidity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("two empty fields") << u"|||"_qs;
        QTest::addRow("two fields") << u"a.test|||Test CA"_qs;
        QTest::addRow("three fields") << u"a.test|||Test CA|||2025-01-01 00:00:00Z"_qs;
        QTest::addRow("five fields")
            << u"a.test|||Test CA|||2025-01-01 00:00:00Z|||2030-01-01 00:00:00Z|||9"_qs;
        QTest::addRow("seven fields")
            << u"a.test|||Test CA|||2025-01-01 00:00:00Z|||2030-01-01 00:00:00Z|||9|||1|||1"_qs;
    }

    void aShortAnswerSaysNothingAboutValidity()
    {
        QFETCH(QString, text);
        // Even a host already in the history does not start monitoring on such an answer.
        m_app->addCheckedHost(u"a.test"_qs);
        ResultViewController *result = showAnswer(text);
        QVERIFY(result);
        // With no verdict, the expiry cell shows the not-available text, there is no status icon
        // and the monitoring button is disabled.
        QCOMPARE(result->ui().infoExpiresOn->text(), QString(notAvailableText));
        QCOMPARE(result->ui().infoStatus->text(), QString(incompleteAnswerTitle));
        QCOMPARE(result->ui().labelStatus->text(), QString(incompleteAnswerMessage));
        QVERIFY(result->ui().statusIcon->image().isNull());
        QVERIFY(!result->ui().monitoringButton->isEnabled());
        // The count stays at the one host added above: the short answer adds no second record.
        QCOMPARE(m_app->hosts().checkedHostCount(), 1);
        // Lets transitions end so the click lands on the button where it finally lies.
        ScreenFixture::settle();
        // The click goes through the window, so a disabled button must neither start monitoring
        // nor schedule a reminder.
        ScreenFixture::clickThroughWindow(result->ui().monitoringButton);
        QCOMPARE(m_app->hosts().monitoredHostCount(), 0);
        QVERIFY(m_app->notifications().pendingNotificationRequests().isEmpty());
        // Only one row is photographed, so the rows do not share one screenshot name.
        if (qstrcmp(QTest::currentDataTag(), "five fields") == 0)
            m_app->screenshot(u"result-incomplete"_qs);
    }

    void detailsWaitUnderAToggle()
    {
        // The answer plus detailFields carries all seven detail fields after the flags.
        ResultViewController *result = showAnswer(answer(u"a.test"_qs, u"1|||1|||1"_qs) + detailFields);
        QVERIFY(result);
        ScreenFixture::settle();
        QWidget *button = result->ui().detailsButton;
        QWidget *details = result->ui().detailsView;
        // Closed at first: the toggle is visible with its hidden title, and the details view is
        // hidden.
        QVERIFY(button->isVisible());
        QCOMPARE(result->ui().detailsButton->text(), detailsHiddenTitle);
        QVERIFY(!details->isVisible());
        const QSize windowSize = m_app->window().size();

        ScreenFixture::clickThroughWindow(button);
        // Polls, since the details may appear only after further events are processed.
        QTRY_VERIFY(details->isVisible());
        QCOMPARE(result->ui().detailsButton->text(), detailsShownTitle);
        const QString text = result->ui().detailsView->toPlainText();
        // Each section is a capital heading, a newline and the field's value. Multi-line fields
        // keep their lines, and only the fingerprint's first bytes are compared.
        for (const QString &expected :
            { u"SUBJECT ALT NAMES\nDNS:a.test\nIP:192.0.2.1"_qs, u"KEY\nEC P-256"_qs,
                u"SIGNATURE\necdsa-with-SHA256"_qs, u"SERIAL NUMBER\n0A1B2C"_qs, u"SHA-256\n3F:A4:9C"_qs,
                u"TLS VERSION\nTLSv1.3"_qs, u"CHAIN\nCN=a.test\nCN=Test Intermediate,O=Test"_qs })
            QVERIFY2(text.contains(expected), qPrintable(text));
        // Under the values and above the buttons, in a window that kept its size.
        ScreenFixture::settle();
        QCOMPARE(m_app->window().size(), windowSize);
        QVERIFY(details->geometry().top() > result->ui().infoExpiresOn->geometry().bottom());
        QVERIFY(details->geometry().top() > result->ui().detailsButton->geometry().bottom());
        QVERIFY(
            details->geometry().bottom() < result->ui().monitoringButton->mapTo(result, QPoint(0, 0)).y());
        // Opening the details must not squeeze the view below its minimum height.
        QVERIFY(details->height() >= details->minimumHeight());
        m_app->screenshot(u"result-details"_qs);

        // A second click closes the details and restores the first title.
        ScreenFixture::clickThroughWindow(button);
        QTRY_VERIFY(!details->isVisible());
        QCOMPARE(result->ui().detailsButton->text(), detailsHiddenTitle);
    }

    // An eight-field answer, a seven-field one and a plain error text with no separators all lack
    // the detail fields.
    void answersWithoutDetailsHaveNoToggle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("eight fields") << answer(u"a.test"_qs, u"1|||1|||1"_qs);
        QTest::addRow("seven fields")
            << u"a.test|||Test CA|||2025-01-01 00:00:00Z|||2030-01-01 00:00:00Z|||9|||1|||1"_qs;
        QTest::addRow("no certificate") << u"Connection refused by the host."_qs;
    }

    void answersWithoutDetailsHaveNoToggle()
    {
        QFETCH(QString, text);
        ResultViewController *result = showAnswer(text);
        QVERIFY(result);
        ScreenFixture::settle();
        QVERIFY(result->ui().detailsButton->isHidden());
        QVERIFY(result->ui().detailsView->isHidden());
    }

    void detailsAreShownAsTextNotMarkup()
    {
        // The alternative names and key hold HTML tags, and the remaining detail fields are empty.
        ResultViewController *result = showAnswer(
            answer(u"a.test"_qs, u"1|||1|||1"_qs) + u"|||DNS:<b>a</b>.test|||<img src=x>|||||||||||||||"_qs);
        QVERIFY(result);
        const QString text = result->ui().detailsView->toPlainText();
        // toPlainText keeps the tags only if they were inserted as text; rendered markup would
        // have dropped them.
        QVERIFY2(text.contains(u"DNS:<b>a</b>.test"_qs), qPrintable(text));
        QVERIFY2(text.contains(u"KEY\n<img src=x>"_qs), qPrintable(text));
        // An empty detail field shows its heading over "NOT AVAILABLE".
        QVERIFY2(text.contains(u"TLS VERSION\nNOT AVAILABLE"_qs), qPrintable(text));
    }

    void manyDetailsScrollInTheShortestWindow()
    {
        // Replaces init's fixture so the window is shown at its minimum height.
        m_app = std::make_unique<ScreenFixture>();
        m_app->show(minimumWindowHeight);
        QStringList names;
        // Eighty alternative names, one per line, more than the shortest window can show.
        for (int i = 0; i < 80; ++i)
            names << u"DNS:host-%1.a.test"_qs.arg(i);
        ResultViewController *result = showAnswer(answer(u"a.test"_qs, u"1|||1|||1"_qs) + u"|||"_qs
            + names.join(u'\n') + u"|||RSA 4096|||||||||||||||"_qs);
        QVERIFY(result);
        ScreenFixture::settle();
        ScreenFixture::clickThroughWindow(result->ui().detailsButton);
        QTRY_VERIFY(result->ui().detailsView->isVisible());
        ScreenFixture::settle();
        QCOMPARE(m_app->window().height(), minimumWindowHeight);
        QTextBrowser *details = result->ui().detailsView;
        // A positive scroll range shows that the details scroll inside the view instead of growing
        // the screen.
        QVERIFY(details->verticalScrollBar()->maximum() > 0);
        QVERIFY(details->height() >= details->minimumHeight());
        // Nothing overlaps: the status image made room.
        QVERIFY(result->ui().statusIcon->isHidden());
        QVERIFY(result->ui().infoStatus->geometry().top() >= 52);
        QVERIFY(details->geometry().top() > result->ui().detailsButton->geometry().bottom());
        QVERIFY(
            details->geometry().bottom() < result->ui().monitoringButton->mapTo(result, QPoint(0, 0)).y());
        // The whole details view and the Done button's bottom edge must lie inside the window.
        QVERIFY(QRect(QPoint(0, 0), m_app->window().size())
                    .contains(QRect(details->mapTo(&m_app->window(), QPoint(0, 0)), details->size())));
        QVERIFY(
            result->ui().doneButton->mapTo(&m_app->window(), QPoint(0, result->ui().doneButton->height())).y()
            <= m_app->window().height());
        m_app->screenshot(u"result-details-short"_qs);

        // Closed again, the status image returns.
        ScreenFixture::clickThroughWindow(result->ui().detailsButton);
        QTRY_VERIFY(details->isHidden());
        QVERIFY(result->ui().statusIcon->isVisible());
    }

    void showsAndRecordsTheAnswerHandedOverNotTheLastOne()
    {
        // The shared check state holds a different, failing answer, which the screen must ignore.
        m_app->services().checkState.currentAnswer = answer(u"b.test"_qs, u"0|||0|||0"_qs);
        ResultViewController *result = showAnswer(answer(u"a.test"_qs, u"1|||1|||1"_qs));
        QVERIFY(result);
        QCOMPARE(result->ui().infoHost->text(), u"a.test"_qs);
        QCOMPARE(result->ui().infoStatus->text(), u"Valid Certificate"_qs);
        // Only the handed-over host is recorded.
        QCOMPARE(m_app->hosts().fetchHostsNamed(u"a.test"_qs).size(), 1);
        QVERIFY(m_app->hosts().fetchHostsNamed(u"b.test"_qs).isEmpty());
    }

    void checkAnotherHostAfterARecheckFromAListGoesHome_data()
    {
        // Each row names, by object name, the home-screen button that opens that host list.
        QTest::addColumn<QString>("list");
        QTest::addRow("History") << u"historyButton"_qs;
        QTest::addRow("Monitoring") << u"monitoringButton"_qs;
    }

    void checkAnotherHostAfterARecheckFromAListGoesHome()
    {
        QFETCH(QString, list);
        // Hosts must be stored before the window is shown, so this test builds its own fixture
        // instead of using init's.
        m_app = std::make_unique<ScreenFixture>();
        m_app->addCheckedHost(u"checked.test"_qs);
        // 30 * 86'400 seconds is thirty days.
        m_app->addMonitoredHost(u"watched.test"_qs, 30 * 86'400);
        // A recheck from a list asks the canned server about the host, so both hosts get a valid
        // eight-field answer.
        for (const QString &host : { u"checked.test"_qs, u"watched.test"_qs })
            m_app->server().setReply(ScreenFixture::checkTarget(host),
                CannedReply::answer(200, answer(host, u"1|||1|||1"_qs).toUtf8()));
        m_app->show();
        ScreenFixture::clickThroughWindow(m_app->home().findChild<QWidget *>(list));
        auto *screen = qobject_cast<HostListScreen *>(m_app->top());
        QVERIFY(screen);
        ScreenFixture::settle();
        QListView *table = screen->tableView();
        // Clicks the centre of the first row to recheck that host. The result screen appears only
        // once the reply is handled, hence the polling wait.
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
        QTRY_VERIFY(qobject_cast<ResultViewController *>(m_app->top()));
        auto *result = qobject_cast<ResultViewController *>(m_app->top());
        ScreenFixture::settle();
        // Checking another host unwinds the whole stack to home, leaving one controller and an
        // empty host field that takes focus.
        ScreenFixture::clickThroughWindow(result->ui().checkNewButton);
        QCOMPARE(m_app->top(), &m_app->home());
        QCOMPARE(m_app->window().viewControllers().size(), 1);
        QCOMPARE(m_app->home().ui().hostnameField->text(), QString());
        QTRY_VERIFY(m_app->home().ui().hostnameField->hasFocus());
    }

    void showingAHostAgainKeepsItsFirstExpiry()
    {
        showAnswer(answer(u"a.test"_qs, u"1|||1|||1"_qs, u"2030-01-01 00:00:00Z"_qs));
        // Leaves the first result screen so the second answer also goes through the segue from
        // home.
        m_app->window().popViewController(false);
        // The same host with a later expiry.
        showAnswer(answer(u"a.test"_qs, u"1|||1|||1"_qs, u"2031-06-01 00:00:00Z"_qs));
        const QList<CheckedHost> stored = m_app->hosts().fetchHostsNamed(u"a.test"_qs);
        QCOMPARE(stored.size(), 1);
        // The stored expiry stays the first one, 2030-01-01, not 2031-06-01.
        QCOMPARE(
            stored[0].expiresOn().value_or(QDateTime()), QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
    }

    void theMonitoringToggleWritesTheRecordAndTheReminder()
    {
        ResultViewController *result = showAnswer(answer(u"a.test"_qs, u"1|||1|||1"_qs));
        QVERIFY(result);
        // Turning monitoring on copies the issuer, issue date and expiry from the answer into the
        // record.
        QTest::mouseClick(result->ui().monitoringButton, Qt::LeftButton);

        CheckedHost stored = m_app->hosts().fetchHostsNamed(u"a.test"_qs).value(0);
        QVERIFY(stored.isMonitoring());
        QCOMPARE(stored.issuer().value_or(u"absent"_qs), u"Test CA"_qs);
        QCOMPARE(stored.issuedOn().value_or(QDateTime()), QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(
            stored.expiresOn().value_or(QDateTime()), QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(result->ui().monitoringButton->text(), QString(stopMonitoringTitle));
        QCOMPARE(textColor(result->ui().monitoringButton), QColor::fromRgbF(0.68f, 0.2f, 0.2f));
        QCOMPARE(result->ui().monitoringIcon->image().cacheKey(), imageNamed(monitoredIconName).cacheKey());
        const QList<PendingNotification> pending = pendingFor(u"a.test"_qs);
        QCOMPARE(pending.size(), 1);
        // The reminder fires two days before expiry: 2030-01-01 less two days is 2029-12-30 at
        // midnight UTC.
        QCOMPARE(pending[0].fireDate, QDateTime(QDate(2029, 12, 30), QTime(0, 0), Qt::UTC));
        // Written to the file, not only pending in the context.
        QVERIFY(!m_app->hosts().fetchHostsNamed(u"a.test"_qs).isEmpty());

        // A second click turns monitoring off again.
        QTest::mouseClick(result->ui().monitoringButton, Qt::LeftButton);
        stored = m_app->hosts().fetchHostsNamed(u"a.test"_qs).value(0);
        QVERIFY(!stored.isMonitoring());
        // The issuer becomes an empty value rather than absent, so value_or returns "" and not
        // "absent"; both dates are removed.
        QCOMPARE(stored.issuer().value_or(u"absent"_qs), QString());
        QVERIFY(!stored.issuedOn());
        QVERIFY(!stored.expiresOn());
        // The reminder is withdrawn together with monitoring.
        QVERIFY(pendingFor(u"a.test"_qs).isEmpty());
        QCOMPARE(result->ui().monitoringButton->text(), QString(startMonitoringTitle));
        QCOMPARE(textColor(result->ui().monitoringButton), QColor::fromRgbF(0.0f, 0.6f, 0.4f));
    }

    void aLaterAnswerDoesNotChangeTheShownResult()
    {
        ResultViewController *result = showAnswer(answer(u"a.test"_qs, u"1|||1|||1"_qs));
        // Replaces the shared answer after the screen is shown; the toggle must still act on
        // a.test.
        m_app->services().checkState.currentAnswer = answer(u"b.test"_qs, u"1|||1|||1"_qs);
        QTest::mouseClick(result->ui().monitoringButton, Qt::LeftButton);
        QVERIFY(m_app->hosts().isHostMonitored(u"a.test"_qs));
        // The first field of the screen's split answer, the host, is unchanged.
        QCOMPARE(result->resultArray().value(0), u"a.test"_qs);
    }

    void doneReturnsToTheHomeScreen()
    {
        ResultViewController *result = showAnswer(answer(u"a.test"_qs, u"1|||1|||1"_qs));
        ScreenFixture::settle();
        QTest::mouseClick(result->ui().doneButton, Qt::LeftButton);
        QCOMPARE(m_app->top(), &m_app->home());
        // Done, unlike checking another host, leaves checkNewRequested unset.
        QVERIFY(!checkNewRequested);
        // The home counter shows the one host recorded when the result was shown.
        QCOMPARE(m_app->home().ui().checkedNumber->text(), u"1"_qs);
    }
};

KESTRAVE_TEST_MAIN(TestResultScreen)
#include "tst_resultscreen.moc"
