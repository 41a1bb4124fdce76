#pragma once

#include <core/ServiceRequests.h>
#include <monitor/AppServices.h>
#include <platform/NavigationController.h>
#include <tests/support/CannedHttpsServer.h>
#include <tests/support/TestPki.h>

#include <memory>

class ViewController;

// The app as its window runs it, on a fresh store file: the home screen at the root of a
// shown navigation controller, the real segues, and services that reach only the canned
// HTTPS server on loopback.
class ScreenFixture
{
public:
    // The check service is the canned server unless another base URL is given.
    explicit ScreenFixture(const QString &checkServiceBaseUrl = {});
    ~ScreenFixture();

    // Makes the home screen and shows the window, `height` points high; the store is seeded
    // before, as at a start.
    void show(int height = 844);

    CannedHttpsServer &server() { return *m_server; }
    // The CA that the services trust, which issued the server's certificate.
    const TestPki &pki() const { return m_pki; }
    AppServices &services() { return *m_services; }
    SavedHostManager &hosts() { return m_services->savedHostManager; }
    NotificationCenter &notifications() { return m_services->notificationCenter; }
    NavigationController &window() { return *m_window; }
    ViewController &home() { return *m_home; }
    ScreenController *top() const { return m_window->topViewController(); }

    // The request target of a check of `host`.
    static QString checkTarget(const QString &host, CheckKind kind = CheckKind::UserCheck);

    // A host in the history, checked `secondsAgo` before now.
    void addCheckedHost(const QString &host, qint64 secondsAgo = 0);
    // A host in the monitoring list (and not in the history) expiring `seconds` from now.
    void addMonitoredHost(const QString &host, qint64 seconds);

    // Lets animations and transitions end.
    static void settle();
    // Clicks the middle of `view` through its window, so that whatever lies on top of it
    // there gets the click, as with a real mouse.
    static void clickThroughWindow(QWidget *view);
    // Writes the window as a PNG under the build's screenshot folder.
    void screenshot(const QString &name);

private:
    TestPki m_pki;
    std::unique_ptr<CannedHttpsServer> m_server;
    std::unique_ptr<AppServices> m_services;
    ViewController *m_home = nullptr;
    std::unique_ptr<NavigationController> m_window;
};
