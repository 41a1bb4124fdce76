/*
 * Drives the Settings screen through the app's own window. Each test opens it from the side menu
 * and replaces the service URL by clicking into the field and typing. It then presses Test, Save
 * or Return and reads the status label. Testing sends one probe to the typed service and changes
 * nothing. Saving writes the URL to the INI settings file and to the services that later checks
 * use. init deletes that file and gives the fixture's canned server a reply for the probe target,
 * so every test starts from the default service with a server that answers.
 */
#include <core/ServiceSettings.h>
#include <monitor/ServiceProbe.h>
#include <tests/support/TestMain.h>
#include <tests/support/TestPlaces.h>
#include <tests/ui/ScreenFixture.h>
#include <ui/SettingsViewController.h>
#include <ui/ViewController.h>

#include <QFile>
#include <QSettings>

// The Settings screen as a user reaches and uses it: from the side menu, typing into the
// real field and pressing the real buttons, against HTTPS servers on loopback.
class TestSettingsScreen : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScreenFixture> m_app;

    // Shows the window here rather than in init, so tests can set server replies first. Returns
    // null if the menu entry did not leave a settings screen on top.
    SettingsViewController *openSettings()
    {
        m_app->show();
        m_app->home().showMenu();
        ScreenFixture::settle();
        QTest::mouseClick(m_app->home().ui().settingsEntry, Qt::LeftButton);
        auto *settings = qobject_cast<SettingsViewController *>(m_app->top());
        ScreenFixture::settle();
        return settings;
    }

    // Ctrl+A then Backspace empties whatever the field holds, so the typed URL replaces the
    // service in use rather than being appended to it.
    static void typeServiceUrl(SettingsViewController &settings, const QString &url)
    {
        QLineEdit *field = settings.ui().serviceUrlField;
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, url);
    }

    // Reads the file itself, so a match proves the URL reached disk and not only the app's memory.
    static QString savedServiceUrl()
    {
        return QSettings(settingsFilePath(), QSettings::IniFormat).value(checkServiceUrlKey).toString();
    }

private Q_SLOTS:
    void init()
    {
        // Removing the file first makes the services start from their default URL, and lets a test
        // show that nothing was saved by the file's absence.
        QFile::remove(settingsFilePath());
        m_app = std::make_unique<ScreenFixture>();
        // The empty-host target is what Test probes; "No host." is the body it gets.
        m_app->server().setReply(ScreenFixture::checkTarget(QString()), CannedReply::answer(200, "No host."));
    }

    void cleanup()
    {
        // Transitions and the overlay's fade end before the window goes.
        ScreenFixture::settle();
        m_app.reset();
    }

    void theMenuLeadsToTheServiceInUse()
    {
        SettingsViewController *settings = openSettings();
        QVERIFY(settings);
        QVERIFY(!m_app->home().isMenuOpen());
        QCOMPARE(settings->ui().serviceUrlField->text(), m_app->services().checkServiceBaseUrl);
        QVERIFY(settings->ui().settingsFileLabel->text().contains(settingsFilePath()));
        QVERIFY(settings->ui().statusLabel->text().isEmpty());
        m_app->screenshot(u"settings"_qs);

        QTest::mouseClick(settings->ui().backButton, Qt::LeftButton);
        QTRY_COMPARE(m_app->top(), &m_app->home());
    }

    void testAsksTheTypedService_data()
    {
        QTest::addColumn<QString>("url"); // "$SERVICE" is the canned service's base URL
        QTest::addColumn<int>("status"); // of the canned service's answer
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("requested");

        // A loopback port with no listener, so the probe fails with "Connection refused".
        const QString closed = u"https://localhost:%1"_qs.arg(unusedLoopbackPort());
        QTest::addRow("service answers") << u"$SERVICE"_qs << 200 << QString(serviceAnswersMessage) << true;
        QTest::addRow("with a trailing slash")
            << u"$SERVICE/"_qs << 200 << QString(serviceAnswersMessage) << true;
        QTest::addRow("error status")
            << u"$SERVICE"_qs << 503 << QString(serviceStatusMessage).arg(503) << true;
        QTest::addRow("nobody listens")
            << closed << 200 << QString(noServiceAnswerMessage).arg(u"Connection refused"_qs) << false;
        // requested tells whether the fixture's own server saw the probe. The closed port is
        // another address, and the plain-http and malformed URLs are rejected before any request,
        // so none of these reach it.
        QTest::addRow("plain http") << u"http://localhost:8443"_qs << 200
                                    << u"Check service: \"http://localhost:8443\" is not an https URL"_qs
                                    << false;
        QTest::addRow("not a URL")
            << u"localhost 8443"_qs << 200
            << u"Check service: \"localhost 8443\" is not a URL (such as https://localhost:8443)"_qs << false;
    }

    void testAsksTheTypedService()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, requested);
        // Overrides init's reply with this row's status.
        m_app->server().setReply(
            ScreenFixture::checkTarget(QString()), CannedReply::answer(status, "No host."));
        const QString inUse = m_app->services().checkServiceBaseUrl;
        SettingsViewController *settings = openSettings();
        QVERIFY(settings);

        // Data rows are built before init creates the fixture, so the server's base URL is
        // substituted here.
        typeServiceUrl(*settings, url.replace(u"$SERVICE"_qs, m_app->server().baseUrl()));
        QTest::mouseClick(settings->ui().testButton, Qt::LeftButton);
        QTRY_COMPARE(settings->ui().statusLabel->text(), message);
        // Waits until the test button is enabled again before reading what the server received.
        QTRY_VERIFY(settings->ui().testButton->isEnabled());
        QCOMPARE(
            m_app->server().receivedTargets().contains(ScreenFixture::checkTarget(QString())), requested);
        // Testing changes nothing.
        QCOMPARE(m_app->services().checkServiceBaseUrl, inUse);
        QVERIFY(!QFile::exists(settingsFilePath()));
    }

    void aServiceWithAnUntrustedCertificateDoesNotAnswer()
    {
        // A server whose certificate comes from a CA other than the fixture's, so the TLS
        // handshake fails before any request is sent.
        TestPki otherPki(u"Other CA"_qs);
        CannedHttpsServer untrusted(otherPki);
        untrusted.setDefaultReply(CannedReply::answer(200, "No host."));
        SettingsViewController *settings = openSettings();
        QVERIFY(settings);

        typeServiceUrl(*settings, untrusted.baseUrl());
        QTest::mouseClick(settings->ui().testButton, Qt::LeftButton);
        // The error detail varies, so filling it with an empty string leaves the message's fixed
        // wording, which is compared as a prefix.
        QTRY_VERIFY(
            settings->ui().statusLabel->text().startsWith(QString(noServiceAnswerMessage).arg(QString())));
        QVERIFY(untrusted.receivedTargets().isEmpty());
    }

    void enterSavesAndLaterChecksGoToTheNewService()
    {
        // Shares the fixture's PKI so its certificate is trusted, and answers every target with an
        // empty body.
        CannedHttpsServer other(m_app->pki());
        other.setDefaultReply(CannedReply::answer(200, QByteArray()));
        SettingsViewController *settings = openSettings();
        QVERIFY(settings);

        // Typed with a trailing slash, which saving drops from the field, the file and the
        // services alike.
        typeServiceUrl(*settings, other.baseUrl() + u'/');
        QTest::keyClick(settings->ui().serviceUrlField, Qt::Key_Return);
        QCOMPARE(settings->ui().statusLabel->text(), QString(serviceSavedMessage));
        QCOMPARE(settings->ui().serviceUrlField->text(), other.baseUrl());
        QCOMPARE(savedServiceUrl(), other.baseUrl());
        QCOMPARE(m_app->services().checkServiceBaseUrl, other.baseUrl());

        QTest::mouseClick(settings->ui().backButton, Qt::LeftButton);
        QTRY_COMPARE(m_app->top(), &m_app->home());
        ScreenFixture::settle();
        QTest::mouseClick(m_app->home().ui().hostnameField, Qt::LeftButton);
        QTest::keyClicks(m_app->home().ui().hostnameField, u"a.test"_qs);
        QTest::mouseClick(m_app->home().ui().checkButton, Qt::LeftButton);
        // The check goes to the new server and never to the fixture's first one.
        QTRY_VERIFY(other.receivedTargets().contains(ScreenFixture::checkTarget(u"a.test"_qs)));
        QVERIFY(!m_app->server().receivedTargets().contains(ScreenFixture::checkTarget(u"a.test"_qs)));
        // The new service finds no certificate for it: the check ends on the home screen.
        QTRY_COMPARE(m_app->home().ui().errorLabel->text(), QString(noCertificateMessage));
    }

    void aBadUrlIsNotSaved()
    {
        const QString inUse = m_app->services().checkServiceBaseUrl;
        SettingsViewController *settings = openSettings();
        QVERIFY(settings);

        typeServiceUrl(*settings, u"ftp://files.test"_qs);
        // An ftp URL is rejected in the same way as plain http.
        QTest::mouseClick(settings->ui().saveButton, Qt::LeftButton);
        QCOMPARE(settings->ui().statusLabel->text(),
            u"Check service: \"ftp://files.test\" is not an https URL"_qs);
        QVERIFY(!QFile::exists(settingsFilePath()));
        QCOMPARE(m_app->services().checkServiceBaseUrl, inUse);

        // Typing again clears the message.
        QTest::keyClick(settings->ui().serviceUrlField, Qt::Key_Backspace);
        QVERIFY(settings->ui().statusLabel->text().isEmpty());
    }
};

KESTRAVE_TEST_MAIN(TestSettingsScreen)
#include "tst_settingsscreen.moc"
