/*
 * Drives the home screen through a ScreenFixture that holds the window, a canned HTTPS check
 * service, the shared check state and the stored hosts. init builds a fresh fixture for each test
 * and cleanup drops it. Tests act through QTest clicks, keys and swipes on the host field, the
 * check button and the navigation items. They then read widget frames and alpha values, label
 * texts, the top view controller and the targets the canned server received. Data-driven tests
 * pair a _data method, which lists rows, with a test that fetches them by column name.
 * ReviewPrompt keeps a count shared across tests, so tests compare it before and after an action,
 * not its absolute value.
 */
#include <core/CheckAnswer.h>
#include <platform/ActivityIndicatorView.h>
#include <platform/Bundle.h>
#include <platform/NavigationBar.h>
#include <platform/Responder.h>
#include <platform/ReviewPrompt.h>
#include <platform/ShareSheet.h>
#include <platform/View.h>
#include <tests/support/TestMain.h>
#include <tests/ui/ScreenFixture.h>
#include <ui/ActivityIndicator.h>
#include <ui/LoadingOverlay.h>
#include <ui/ResultViewController.h>
#include <ui/ScreenGlobals.h>
#include <ui/ViewController.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>

namespace {

// A complete answer of eight fields joined by "|||". It is used wherever a check must open the
// result screen.
const QByteArray validAnswer
    = QByteArrayLiteral("a.test|||Test CA|||2025-01-01 00:00:00Z|||2030-01-01 00:00:00Z|||1500|||1|||1|||1");

// What a service that gives no answer sends, by the name of a row.
CannedReply unansweringReply(const QString &service)
{
    // A name that matches none of the cases below and is not numeric, such as "drops", falls
    // through to drop().
    if (service == u"hangs")
        return CannedReply::hang();
    if (service == u"too large")
        return CannedReply::answer(200, validAnswer + QByteArray(maximumAnswerBytes, '|'));
    if (service == u"not UTF-8")
        return CannedReply::answer(200, validAnswer + "\xff\xfe");
    bool isStatus = false;
    // A numeric name becomes that HTTP status with a complete body. For example, "302" gives
    // answer(302, validAnswer), so only the status can make the answer unusable.
    const int status = service.toInt(&isStatus);
    return isStatus ? CannedReply::answer(status, validAnswer) : CannedReply::drop();
}

} // namespace

// QtTest runs each private slot with init before it and cleanup after it. The helpers act on
// whatever fixture m_app holds at that moment, so a test that replaces m_app moves them all to the
// new fixture.
class TestHomeScreen : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScreenFixture> m_app;

    // Looks the widgets up through m_app on every call, so the result follows a fixture that a
    // test has swapped in.
    const Ui::ViewController &ui() { return m_app->home().ui(); }

    void typeHost(const QString &host)
    {
        // The click gives focus the way a user would, and focusing the field empties it, so the
        // typed text replaces any earlier text. QTRY waits because focus arrives through the event
        // loop, and keys sent earlier would land elsewhere.
        QTest::mouseClick(ui().hostnameField, Qt::LeftButton);
        QTRY_VERIFY(ui().hostnameField->hasFocus());
        QTest::keyClicks(ui().hostnameField, host);
    }

    void pressCheck() { QTest::mouseClick(ui().checkButton, Qt::LeftButton); }

    void checkHost(const QString &host)
    {
        typeHost(host);
        pressCheck();
    }

    void tapNavigationItem(QAction *item)
    {
        // The bar shows each QAction as a QToolButton, and only that button takes the click.
        // QVERIFY fails the running test when the item has no button.
        QToolButton *button = m_app->window().navigationBar()->buttonFor(item);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    bool menuIsOpen()
    {
        // Open means the menu's left edge is at 0, the backdrop is at 0.7 opacity and the menu is
        // fully opaque. qFuzzyCompare is used only for 0.7, which a double cannot hold exactly; 0
        // and 1 are compared directly.
        return frame(ui().menuView).left() == 0 && qFuzzyCompare(alpha(ui().menuBackground), 0.7)
            && alpha(ui().menuView) == 1;
    }

    bool menuIsClosed()
    {
        // Closed means the menu lies entirely left of the screen (its right edge at or below 0)
        // and both layers are transparent.
        return frame(ui().menuView).right() <= 0 && alpha(ui().menuBackground) == 0
            && alpha(ui().menuView) == 0;
    }

    void swipe(QWidget *view, QPoint from, QPoint to)
    {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        // Five intermediate moves make a drag rather than a jump. For example, from (340,500) to
        // (200,505) the moves pass x = 312, 284, 256, 228, 200 and y = 501 to 505.
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(view, from + (to - from) * step / 5);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    }

private Q_SLOTS:
    void init()
    {
        // Set before the fixture is built, so every test starts with the same next answer from the
        // review prompt.
        ReviewPrompt::setNextAnswer(0);
        m_app = std::make_unique<ScreenFixture>();
    }

    void cleanup() { m_app.reset(); }

    void anEmptyHostIsRefusedWithoutARequest()
    {
        m_app->show();
        const int reviewsBefore = ReviewPrompt::requestCount();
        // Dims the label first, so the check proves that the message raises it back to full
        // opacity.
        setAlpha(ui().errorLabel, 0.2);
        pressCheck();
        QCOMPARE(ui().errorLabel->text(), enterValidHostMessage);
        QCOMPARE(alpha(ui().errorLabel), 1.0);
        QVERIFY(!m_app->home().loadingOverlay().isShown());
        // Gives any request sent in spite of the check time to reach the server before the
        // server's list is read.
        QTest::qWait(100);
        QVERIFY(m_app->server().receivedTargets().isEmpty());
        QCOMPARE(ReviewPrompt::requestCount(), reviewsBefore);
    }

    void answersLeadToTheResultOrTheMessage_data()
    {
        // opensResult says whether the result screen comes up; currentAnswer is what the shared
        // check state must hold afterwards.
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("opensResult");
        QTest::addColumn<QString>("currentAnswer");
        // The rows show the rule. A body containing the separator opens the result, even "|||"
        // alone. A body without it is shown as the service's reason under the message, and an
        // empty body gives the bare message.
        QTest::addRow("empty body") << u"a.test"_qs << 200 << QByteArray() << false << QString();
        QTest::addRow("the service's reason")
            << u"a.test"_qs << 200 << QByteArrayLiteral("Connection refused by the host.") << false
            << u"Connection refused by the host."_qs;
        QTest::addRow("separator only")
            << u"a.test"_qs << 200 << QByteArrayLiteral("|||") << true << u"|||"_qs;
        QTest::addRow("complete answer")
            << u"a.test"_qs << 200 << validAnswer << true << QString::fromUtf8(validAnswer);
        // Three blanks are not refused the way an empty field is; they are sent as a host.
        QTest::addRow("blanks only are sent")
            << u"   "_qs << 200 << QByteArrayLiteral("|||") << true << u"|||"_qs;
        // checkTarget receives the host exactly as typed, so the request keeps its scheme, case,
        // port and path.
        QTest::addRow("scheme, case, port and path as typed")
            << u"HTTPS://Example.COM:8443/path"_qs << 200 << validAnswer << true
            << QString::fromUtf8(validAnswer);
    }

    void answersLeadToTheResultOrTheMessage()
    {
        QFETCH(QString, host);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, opensResult);
        QFETCH(QString, currentAnswer);
        // The reply is registered under the target derived from this host, so only a request for
        // that exact target gets it.
        m_app->server().setReply(ScreenFixture::checkTarget(host), CannedReply::answer(status, body));
        m_app->show();

        checkHost(host);
        // The overlay appears at once on the press, before any reply can arrive.
        QVERIFY(m_app->home().loadingOverlay().isShown());
        if (opensResult) {
            QTRY_VERIFY(qobject_cast<ResultViewController *>(m_app->top()));
            QCOMPARE(ui().errorLabel->text(), QString());
        } else {
            // The service's reason, when it gave one, stands under the message.
            const QString shown = currentAnswer.isEmpty() ? QString(noCertificateMessage)
                                                          : noCertificateMessage + u'\n' + currentAnswer;
            // QTRY because the reply is handled asynchronously.
            QTRY_COMPARE(ui().errorLabel->text(), shown);
            QCOMPARE(m_app->top(), &m_app->home());
        }
        // The overlay is gone before anything is shown.
        QVERIFY(!m_app->home().loadingOverlay().isShown());
        // The check state keeps the raw body even when the result screen does not open, and stays
        // empty for an empty body.
        QCOMPARE(m_app->services().checkState.currentAnswer, currentAnswer);
        // Exactly one request was sent, to the expected target.
        QCOMPARE(m_app->server().receivedTargets(), QStringList { ScreenFixture::checkTarget(host) });
    }

    void tappingTheBackdropCancelsAtOnceWithoutAMessage()
    {
        // Seeds an earlier answer, so the test can show that cancelling leaves it in place.
        m_app->services().checkState.currentAnswer = u"earlier|||answer"_qs;
        m_app->server().setReply(ScreenFixture::checkTarget(u"a.test"_qs), CannedReply::hang());
        m_app->show();

        checkHost(u"a.test"_qs);
        // Waits until the request has reached the hanging server, so the cancel happens while the
        // request is in flight.
        QTRY_COMPARE(m_app->server().receivedTargets().size(), 1);
        const LoadingOverlay &overlay = m_app->home().loadingOverlay();
        QVERIFY(overlay.isShown());
        QCOMPARE(overlay.activityIndicatorView()->title(), QString(checkingSslTitle));
        QCOMPARE(frame(overlay.activityIndicatorView()->view()).size(), QSizeF(200, 50));
        m_app->screenshot(u"loading-overlay"_qs);

        // The backdrop swallows clicks meant for what lies beneath.
        ScreenFixture::clickThroughWindow(ui().checkButton);
        // The overlay is gone as soon as the click returns, without waiting for the task.
        QVERIFY(!overlay.isShown());
        QCOMPARE(m_app->top(), &m_app->home());
        // The cancelled task still reaches Completed. The 50 ms wait then gives any late handler a
        // chance to post a message or overwrite the answer.
        QTRY_COMPARE(m_app->services().checkState.currentTask->state(), DataTask::State::Completed);
        QTest::qWait(50);
        QCOMPARE(ui().errorLabel->text(), QString());
        QCOMPARE(m_app->services().checkState.currentAnswer, u"earlier|||answer"_qs);

        // Shows that a new check after a cancel runs normally and opens the result.
        m_app->server().setReply(
            ScreenFixture::checkTarget(u"a.test"_qs), CannedReply::answer(200, validAnswer));
        checkHost(u"a.test"_qs);
        QTRY_VERIFY(qobject_cast<ResultViewController *>(m_app->top()));
    }

    void aServiceThatGivesNoAnswerIsReported_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("message");
        QTest::addRow("connection dropped") << u"drops"_qs << QString(serviceUnreachableMessage);
        QTest::addRow("connection refused") << u"refuses"_qs << QString(serviceUnreachableMessage);
        QTest::addRow("unknown host") << u"unknown"_qs << QString(serviceUnreachableMessage);
        QTest::addRow("certificate from an unknown CA")
            << u"untrusted"_qs << QString(serviceUnreachableMessage);
        // Reported as a timeout because the test sets a 500 ms answer timeout before checking.
        QTest::addRow("no answer in time") << u"hangs"_qs << QString(serviceTimedOutMessage);
        // It answered, but not with an answer: that is the service failing, not the host.
        QTest::addRow("status 404") << u"404"_qs << QString(serviceUnusableAnswerMessage);
        QTest::addRow("status 500") << u"500"_qs << QString(serviceUnusableAnswerMessage);
        QTest::addRow("redirect") << u"302"_qs << QString(serviceUnusableAnswerMessage);
        QTest::addRow("body over the limit") << u"too large"_qs << QString(serviceUnusableAnswerMessage);
        QTest::addRow("body not UTF-8") << u"not UTF-8"_qs << QString(serviceUnusableAnswerMessage);
    }

    void aServiceThatGivesNoAnswerIsReported()
    {
        QFETCH(QString, service);
        QFETCH(QString, message);
        // A server whose certificate chains to a separate CA, used by the "untrusted" row.
        TestPki strangers(u"Unknown CA"_qs);
        CannedHttpsServer untrusted(strangers);
        QString baseUrl;
        if (service == u"refuses") {
            // The listener exists only to obtain a free port. It is destroyed at the end of this
            // block, so connections to that port are refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            baseUrl = u"https://localhost:%1"_qs.arg(closed.serverPort());
        } else if (service == u"unknown") {
            // The .invalid top-level domain is reserved and never resolves.
            baseUrl = u"https://check-service.invalid"_qs;
        } else if (service == u"untrusted") {
            baseUrl = untrusted.baseUrl();
        }
        // Rows that leave baseUrl empty use the fixture's own canned server, and its default reply
        // comes from unansweringReply.
        m_app = std::make_unique<ScreenFixture>(baseUrl);
        m_app->server().setDefaultReply(unansweringReply(service));
        m_app->show();
        // Set after show and before the check, so the "hangs" row fails within half a second.
        m_app->home().checkFlow().setAnswerTimeout(std::chrono::milliseconds(500));
        m_app->services().checkState.currentAnswer = u"earlier|||answer"_qs;

        checkHost(u"a.test"_qs);
        QVERIFY(m_app->home().loadingOverlay().isShown());
        // The long limit leaves room for slow DNS failures or connection failures.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->home().loadingOverlay().isShown(), 20'000);
        QCOMPARE(ui().errorLabel->text(), message);
        QCOMPARE(alpha(ui().errorLabel), 1.0);
        QCOMPARE(m_app->top(), &m_app->home());
        // A failure never overwrites the earlier answer.
        QCOMPARE(m_app->services().checkState.currentAnswer, u"earlier|||answer"_qs);
        if (service == u"refuses")
            m_app->screenshot(u"home-service-unreachable"_qs);
    }

    void theTypingBackdropGoesWhicheverWayEditingEnds_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addRow("click on an empty part of the screen") << u"click elsewhere"_qs;
        QTest::addRow("the menu opened and closed") << u"menu"_qs;
        QTest::addRow("editing ended by force") << u"forced"_qs;
    }

    // For each route, ending editing must fade the typing backdrop and leave each counter, badge
    // and button clickable, checked one control per loop pass.
    void theTypingBackdropGoesWhicheverWayEditingEnds()
    {
        QFETCH(QString, route);
        m_app->addCheckedHost(u"a.test"_qs);
        // One host expiring in a day and one expired a day ago give both badges a count, so they
        // are shown rather than at alpha 0.
        m_app->addMonitoredHost(u"soon.test"_qs, 86'400);
        m_app->addMonitoredHost(u"gone.test"_qs, -86'400);
        m_app->show();
        const QList<std::pair<QWidget *, QString>> controls {
            { ui().historyButton, u"History"_qs },
            { ui().monitoringButton, u"Monitoring"_qs },
            { ui().checkedNumber, u"History"_qs },
            { ui().monitoringNumber, u"Monitoring"_qs },
            { ui().expiringSoonButton, u"Monitoring"_qs },
            { ui().expiredButton, u"Monitoring"_qs },
        };
        for (const auto &[control, title] : controls) {
            typeHost(u"b.test"_qs);
            // The backdrop fades in to 0.9 while the field has focus.
            QTRY_COMPARE(alpha(ui().typingBackgroundView), 0.9);
            if (route == u"click elsewhere") {
                // Clicks through the window handle at a point on the home screen mapped to window
                // coordinates, the way a real tap arrives.
                QTest::mouseClick(m_app->window().windowHandle(), Qt::LeftButton, {},
                    m_app->home().mapTo(&m_app->window(), QPoint(200, 780)));
            } else if (route == u"menu") {
                tapNavigationItem(ui().menuButton);
                ScreenFixture::settle();
                // Opening the menu ends editing, and Escape closes the menu again.
                QTest::keyClick(m_app->window().window(), Qt::Key_Escape);
            } else {
                endEditing(&m_app->home(), true);
            }
            QTRY_VERIFY(!ui().hostnameField->hasFocus());
            QTRY_COMPARE(alpha(ui().typingBackgroundView), 0.0);
            ScreenFixture::settle();
            // Clicks whatever lies on top at the control's position, so a backdrop left behind
            // would take the click and the test would stay on home.
            ScreenFixture::clickThroughWindow(control);
            QVERIFY2(m_app->top() != &m_app->home(), qPrintable(control->objectName()));
            QCOMPARE(m_app->top()->title(), title);
            // Pops without animation so home is on top again for the next control.
            m_app->window().popViewController(false);
        }
    }

    void typingClearsTheMessage()
    {
        m_app->show();
        pressCheck();
        // A check with an empty field raises the message that typing must then clear.
        QCOMPARE(ui().errorLabel->text(), enterValidHostMessage);
        typeHost(u"a"_qs);
        QCOMPARE(ui().errorLabel->text(), QString());
        QCOMPARE(ui().hostnameField->text(), u"a"_qs);
    }

    void beginningToEditEmptiesTheField()
    {
        m_app->show();
        typeHost(u"a.test"_qs);
        // Leaving the field keeps its text; only gaining focus again empties it.
        QTest::mouseClick(&m_app->home(), Qt::LeftButton, {}, QPoint(200, 780));
        QTRY_VERIFY(!ui().hostnameField->hasFocus());
        QCOMPARE(ui().hostnameField->text(), u"a.test"_qs);
        QTest::mouseClick(ui().hostnameField, Qt::LeftButton);
        QTRY_VERIFY(ui().hostnameField->hasFocus());
        QCOMPARE(ui().hostnameField->text(), QString());
    }

    void enterInTheHostFieldChecks()
    {
        m_app->server().setReply(
            ScreenFixture::checkTarget(u"a.test"_qs), CannedReply::answer(200, validAnswer));
        m_app->show();
        typeHost(u"a.test"_qs);
        QTest::keyClick(ui().hostnameField, Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<ResultViewController *>(m_app->top()));
    }

    void asksForAReviewAtEveryThirdCheckedHost_data()
    {
        QTest::addColumn<int>("checkedHosts");
        QTest::addColumn<bool>("asks");
        // Rows 0 to 9. A review is asked only when the number already stored is a positive
        // multiple of three: 3, 6 and 9 ask, while 0, 4 and 8 do not.
        for (int n = 0; n <= 9; ++n)
            QTest::addRow("%d checked", n) << n << (n != 0 && n % 3 == 0);
    }

    void asksForAReviewAtEveryThirdCheckedHost()
    {
        QFETCH(int, checkedHosts);
        QFETCH(bool, asks);
        // new.test has no reply registered, and the count is read right after the press, so the
        // review request is made on pressing, not on an answer.
        for (int i = 0; i < checkedHosts; ++i)
            m_app->addCheckedHost(u"host%1.test"_qs.arg(i));
        m_app->show();
        const int before = ReviewPrompt::requestCount();
        checkHost(u"new.test"_qs);
        QCOMPARE(ReviewPrompt::requestCount() - before, asks ? 1 : 0);
    }

    void countersAndBadgesFollowTheStore_data()
    {
        QTest::addColumn<int>("checked");
        QTest::addColumn<QList<qint64>>("monitoredExpiries");
        QTest::addColumn<int>("expired");
        QTest::addColumn<int>("expiringSoon");
        constexpr qint64 day = 86'400;
        // Expiries are in seconds from now. Three days counts as expiring soon, seven days and a
        // minute does not, and one second in the past counts as expired.
        QTest::addRow("nothing stored") << 0 << QList<qint64> {} << 0 << 0;
        QTest::addRow("only checked") << 2 << QList<qint64> {} << 0 << 0;
        QTest::addRow("only monitored, expiring in three days") << 0 << QList<qint64> { 3 * day } << 0 << 1;
        QTest::addRow("both, one expired, one just past seven days")
            << 1 << QList<qint64> { -1, 7 * day + 60, 30 * day } << 1 << 0;
    }

    void countersAndBadgesFollowTheStore()
    {
        QFETCH(int, checked);
        QFETCH(QList<qint64>, monitoredExpiries);
        QFETCH(int, expired);
        QFETCH(int, expiringSoon);
        for (int i = 0; i < checked; ++i)
            m_app->addCheckedHost(u"checked%1.test"_qs.arg(i));
        for (qsizetype i = 0; i < monitoredExpiries.size(); ++i)
            m_app->addMonitoredHost(u"watched%1.test"_qs.arg(i), monitoredExpiries[i]);
        m_app->show();
        const qsizetype monitored = monitoredExpiries.size();
        const Ui::ViewController &view = ui();

        // A counter and its label are hidden by alpha 0 when their count is zero. Badges show at
        // 0.8.
        QCOMPARE(alpha(view.checkedNumber), checked == 0 ? 0.0 : 1.0);
        QCOMPARE(alpha(view.checkedLabel), checked == 0 ? 0.0 : 1.0);
        QCOMPARE(view.checkedNumber->text(), QString::number(checked));
        QCOMPARE(alpha(view.monitoringNumber), monitored == 0 ? 0.0 : 1.0);
        QCOMPARE(alpha(view.monitoringLabel), monitored == 0 ? 0.0 : 1.0);
        QCOMPARE(view.monitoringNumber->text(), QString::number(monitored));
        QCOMPARE(view.expiredButton->text(), QString::number(expired));
        QCOMPARE(alpha(view.expiredButton), expired == 0 ? 0.0 : 0.8);
        QCOMPARE(view.expiringSoonButton->text(), QString::number(expiringSoon));
        QCOMPARE(alpha(view.expiringSoonButton), expiringSoon == 0 ? 0.0 : 0.8);

        const qreal middle = screenWidth * 0.5;
        const QRectF monitoringFrame = frame(view.monitoringNumber);
        const QRectF checkedFrame = frame(view.checkedNumber);
        QCOMPARE(checkedFrame.width(), monitoringFrame.width());
        // Only one counter is shown, and it is centred on the screen. Otherwise the two sit 10 px
        // either side of the middle, monitoring on the left and checked on the right. Nothing
        // stored also takes this last branch.
        if (checked == 0 && monitored > 0) {
            QCOMPARE(monitoringFrame.center().x(), middle);
        } else if (checked > 0 && monitored == 0) {
            QCOMPARE(checkedFrame.center().x(), middle);
        } else {
            QCOMPARE(monitoringFrame.right(), middle - 10);
            QCOMPARE(checkedFrame.left(), middle + 10);
        }
        QCOMPARE(frame(view.monitoringLabel).center().x(), monitoringFrame.center().x());
        QCOMPARE(frame(view.checkedLabel).center().x(), checkedFrame.center().x());
        QCOMPARE(frame(view.checkedLabel).top(), checkedFrame.bottom() + 2);
        // Badges are centred 7 px in from the monitoring counter's top corners and 3 px below its
        // top, expiring-soon on the right and expired on the left.
        QCOMPARE(frame(view.expiringSoonButton).center(),
            QPointF(monitoringFrame.right() - 7, monitoringFrame.top() + 3));
        QCOMPARE(frame(view.expiredButton).center(),
            QPointF(monitoringFrame.left() + 7, monitoringFrame.top() + 3));
        QCOMPARE(frame(view.expiredButton).size(), QSizeF(24, 24));

        // Only a first start with nothing stored puts the keyboard in the host field.
        if (checked == 0 && monitored == 0) {
            QTRY_VERIFY(view.hostnameField->hasFocus());
            m_app->screenshot(u"home-empty"_qs);
        } else {
            // Gives a delayed focus time to show up before the test asserts it never came.
            QTest::qWait(50);
            QVERIFY(!view.hostnameField->hasFocus());
        }
        if (checked > 0 && expired > 0)
            m_app->screenshot(u"home-dashboard"_qs);
    }

    void theLayoutFollowsTheWindowSize_data()
    {
        QTest::addColumn<int>("height");
        QTest::addRow("tallest") << 844;
        QTest::addRow("laptop screen") << 700;
        QTest::addRow("shortest") << 670;
    }

    // The window is the screen: resizing it lays the home screen out again.
    void theLayoutFollowsTheWindowSize()
    {
        QFETCH(int, height);
        m_app->addCheckedHost(u"a.test"_qs);
        m_app->addMonitoredHost(u"b.test"_qs, 86400);
        m_app->show();
        // screenHeight follows the resize through the event loop, hence the QTRY. For example, at
        // height 844 the logo top is round(126.6) = 127 and the field is round(67.52) = 68 high
        // and round(351) = 351 wide.
        m_app->window().resize(390, height);
        QTRY_COMPARE(screenHeight, double(height));
        QCOMPARE(screenWidth, 390.0);
        const Ui::ViewController &view = ui();
        QCOMPARE(frame(view.logo).top(), std::round(screenHeight * 0.15));
        const QRectF field = frame(view.hostnameField);
        QCOMPARE(field.width(), std::round(screenWidth * 0.9));
        QCOMPARE(field.top(), std::round(frame(view.logo).bottom() + screenHeight * 0.1));
        QCOMPARE(field.height(), std::round(screenHeight * 0.08));
        QCOMPARE(frame(view.errorLabel).top(), field.bottom() + 5);
        QCOMPARE(frame(view.checkButton).center().x(), screenWidth * 0.5);
        QCOMPARE(frame(view.monitoringNumber).top(),
            std::round(frame(view.checkButton).bottom() + screenHeight * 0.1));
        // The bottom row stays below the counters and inside the window; the covers span it.
        QVERIFY(frame(view.historyButton).top() > frame(view.monitoringLabel).bottom());
        QCOMPARE(frame(view.historyButton).top(), frame(view.monitoringButton).top());
        QVERIFY(frame(view.versionLabel).top() >= frame(view.historyButton).bottom());
        QVERIFY(frame(view.versionLabel).bottom() <= height);
        QCOMPARE(frame(view.typingBackgroundView).height(), double(height));
        QCOMPARE(frame(view.menuView).height(), double(height));
    }

    void theMenuOpensAndCloses_data()
    {
        QTest::addColumn<QString>("closer");
        QTest::addRow("Escape") << u"escape"_qs;
        QTest::addRow("tap on the dimmed background") << u"background"_qs;
        QTest::addRow("tap on the menu logo") << u"logo"_qs;
        QTest::addRow("leftward swipe") << u"swipe"_qs;
    }

    void theMenuOpensAndCloses()
    {
        QFETCH(QString, closer);
        m_app->show();
        QVERIFY(menuIsClosed());
        tapNavigationItem(ui().menuButton);
        ScreenFixture::settle();
        QVERIFY(menuIsOpen());
        QVERIFY(!ui().hostnameField->hasFocus());
        if (closer == u"escape")
            QTest::keyClick(m_app->window().window(), Qt::Key_Escape);
        else if (closer == u"background")
            QTest::mouseClick(ui().menuBackground, Qt::LeftButton, {}, QPoint(340, 400));
        else if (closer == u"logo")
            QTest::mouseClick(ui().menuLogo, Qt::LeftButton);
        else
            swipe(&m_app->home(), QPoint(340, 500), QPoint(200, 505));
        ScreenFixture::settle();
        QVERIFY(menuIsClosed());
    }

    void aRightwardSwipeOpensTheMenu()
    {
        m_app->addCheckedHost(u"a.test"_qs);
        m_app->show();
        // A rightward drag starting 30 px from the left edge.
        swipe(&m_app->home(), QPoint(30, 600), QPoint(200, 610));
        m_app->screenshot(u"home-menu"_qs);
        QVERIFY(menuIsOpen());
    }

    void anInformationEntryOpensItsPage_data()
    {
        QTest::addColumn<QString>("entry");
        // One row for each information page title.
        for (const QString &title : infoPageTitles)
            QTest::addRow("%s", qPrintable(title)) << title;
    }

    void anInformationEntryOpensItsPage()
    {
        QFETCH(QString, entry);
        m_app->show();
        m_app->home().showMenu();
        ScreenFixture::settle();
        QPushButton *button = nullptr;
        // Picks the menu entry whose text equals the row's title.
        for (QPushButton *candidate : { ui().aboutEntry, ui().helpEntry, ui().termsEntry }) {
            if (candidate->text() == entry)
                button = candidate;
        }
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(m_app->top() != &m_app->home());
        // Each information page exposes its title through the "pageTitle" property.
        QCOMPARE(m_app->top()->property("pageTitle").toString(), entry);
        ScreenFixture::settle();
        QVERIFY(menuIsClosed());
    }

    void theNewCheckEntryClosesTheMenuAndFocusesAnEmptyField()
    {
        m_app->addCheckedHost(u"a.test"_qs);
        m_app->show();
        // Text typed before the menu opens must be emptied by the entry.
        typeHost(u"b.test"_qs);
        m_app->home().showMenu();
        ScreenFixture::settle();
        QTest::mouseClick(ui().checkNewEntry, Qt::LeftButton);
        ScreenFixture::settle();
        QVERIFY(menuIsClosed());
        QTRY_VERIFY(ui().hostnameField->hasFocus());
        QCOMPARE(ui().hostnameField->text(), QString());
    }

    void checkNewOnTheResultReturnsToAnEmptyFocusedField()
    {
        m_app->server().setReply(
            ScreenFixture::checkTarget(u"a.test"_qs), CannedReply::answer(200, validAnswer));
        m_app->show();
        checkHost(u"a.test"_qs);
        QTRY_VERIFY(qobject_cast<ResultViewController *>(m_app->top()));
        auto *result = qobject_cast<ResultViewController *>(m_app->top());
        ScreenFixture::settle();
        QTest::mouseClick(result->ui().checkNewButton, Qt::LeftButton);
        QCOMPARE(m_app->top(), &m_app->home());
        // The global flag is already false by the time home is back on top.
        QVERIFY(!checkNewRequested);
        QCOMPARE(ui().hostnameField->text(), QString());
        QTRY_VERIFY(ui().hostnameField->hasFocus());
        // The successful check stored one host, so the checked counter reads 1.
        QCOMPARE(ui().checkedNumber->text(), u"1"_qs);
    }

    void goingBackFromTheResultKeepsTheField()
    {
        m_app->server().setReply(
            ScreenFixture::checkTarget(u"a.test"_qs), CannedReply::answer(200, validAnswer));
        m_app->show();
        checkHost(u"a.test"_qs);
        QTRY_VERIFY(qobject_cast<ResultViewController *>(m_app->top()));
        ScreenFixture::settle();
        // Going back from the result leaves the typed host in the field.
        QTest::mouseClick(m_app->window().navigationBar()->backButton(), Qt::LeftButton);
        QCOMPARE(m_app->top(), &m_app->home());
        QCOMPARE(ui().hostnameField->text(), u"a.test"_qs);
    }

    void theCountersAndButtonsLeadToTheLists_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("title");
        QTest::addRow("checked counter") << u"checkedNumber"_qs << u"History"_qs;
        QTest::addRow("monitoring counter") << u"monitoringNumber"_qs << u"Monitoring"_qs;
        QTest::addRow("history button") << u"historyButton"_qs << u"History"_qs;
        QTest::addRow("monitoring button") << u"monitoringButton"_qs << u"Monitoring"_qs;
        QTest::addRow("expiring-soon badge") << u"expiringSoonButton"_qs << u"Monitoring"_qs;
    }

    void theCountersAndButtonsLeadToTheLists()
    {
        QFETCH(QString, control);
        QFETCH(QString, title);
        m_app->addCheckedHost(u"a.test"_qs);
        m_app->addMonitoredHost(u"b.test"_qs, 86'400);
        m_app->show();
        // Looked up by objectName, so each row's control string must match a widget's object name.
        auto *widget = m_app->home().findChild<QWidget *>(control);
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
        QCOMPARE(m_app->top()->title(), title);
    }

    void loadingStartsOneRecheckOfTheMonitoredHosts()
    {
        // A monitored host makes loading start an automatic re-check, whose target is built with
        // CheckKind::AutomaticRecheck.
        m_app->addMonitoredHost(u"watched.test"_qs, 30 * 86'400);
        m_app->show();
        const QStringList recheck { ScreenFixture::checkTarget(
            u"watched.test"_qs, CheckKind::AutomaticRecheck) };
        QTRY_COMPARE(m_app->server().receivedTargets(), recheck);
        // Appearing again does not start another.
        m_app->home().historyButton(nullptr);
        m_app->window().popViewController(false);
        QTest::qWait(200);
        QCOMPARE(m_app->server().receivedTargets(), recheck);
    }

    void theVersionLabelShowsTheBundleVersion()
    {
        m_app->show();
        // The label is built from the bundle's short version string, which must match the project
        // version defined for the test build.
        QCOMPARE(ui().versionLabel->text(),
            u"Version "_qs + mainBundleInfoDictionary().value(shortVersionStringKey).toString());
        QCOMPARE(ui().versionLabel->text(), u"Version " KESTRAVE_TEST_PROJECT_VERSION ""_qs);
    }

    void sharingNeedsAnAddress_data()
    {
        QTest::addColumn<QString>("appURL");
        QTest::addColumn<bool>("shares");
        QTest::addRow("the store page") << defaultAppUrl << true;
        // A URL that does not parse as an address opens no share sheet.
        QTest::addRow("not an address") << u"http://exa mple.com/%%"_qs << false;
    }

    void sharingNeedsAnAddress()
    {
        QFETCH(QString, appURL);
        QFETCH(bool, shares);
        m_app->show();
        m_app->home().setAppURL(appURL);
        tapNavigationItem(m_app->home().ui().shareButton);
        // The sheet is looked up among the window's children and closed so it does not outlive the
        // test.
        auto *sheet = m_app->window().findChild<ShareSheet *>();
        QCOMPARE(sheet != nullptr, shares);
        if (sheet) {
            QVERIFY(sheet->sharedText().startsWith(QString(shareText)));
            sheet->close();
        }
    }
};

// Provides main, which runs every private slot of TestHomeScreen.
KESTRAVE_TEST_MAIN(TestHomeScreen)
#include "tst_homescreen.moc"
