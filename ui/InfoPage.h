#pragma once

// ScreenController hands out its navigation controller through a guarded pointer, which
// needs the complete class.
#include <platform/NavigationController.h>
#include <platform/ScreenController.h>

#include <QLatin1StringView>
#include <QUrl>

#include <memory>

namespace Ui {
class InfoPage;
}
class QLabel;
class WebView;

inline constexpr QLatin1StringView pageUnavailableNotice {
    "This page cannot be shown right now.\nPlease try again later."
};

// One of the app's information pages in a web view, or, when the network cannot be reached
// as the screen loads (no default route), a notice in its place. A page that cannot be shown
// (its load failed, the engine's process for it ended) leaves a notice that says so. The
// presenting screen sets the page title before the screen loads; it names the page on the
// service and titles the screen.
class InfoPage : public ScreenController
{
    Q_OBJECT
    // Set by the presenting screen before the page loads.
    Q_PROPERTY(QString pageTitle READ pageTitle WRITE setPageTitle)

public:
    // `infoPagesBaseUrl` is read when the page loads.
    explicit InfoPage(const QString &infoPagesBaseUrl, QWidget *parent = nullptr);
    ~InfoPage() override;

    QString pageTitle() const { return m_pageTitle; }
    void setPageTitle(const QString &pageTitle) { m_pageTitle = pageTitle; }

    WebView *webView() const;
    QLabel *backgroundLabel() const;
    // The page asked for at load; empty when the notice was shown.
    QUrl requestedUrl() const { return m_requestedUrl; }

    void backButton(QObject *sender);

protected:
    void viewDidLoad() override;

private:
    void showNotice(bool shown);

    const QString &m_infoPagesBaseUrl;
    std::unique_ptr<Ui::InfoPage> m_ui;
    QString m_pageTitle;
    QUrl m_requestedUrl;
};
