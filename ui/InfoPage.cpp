/*
 * Loads one information page into a web view once the screen loads, or shows the background label
 * as a notice in its place. showNotice switches between the two so only one is visible. The page
 * title must be set before viewDidLoad; it picks the page URL and titles the screen.
 */
#include <ui/InfoPage.h>
#include "ui_InfoPage.h"

#include <core/ServiceRequests.h>
#include <monitor/Reachability.h>
#include <platform/WebView.h>
#include <ui/closeScreen.h>

#include <QToolButton>

InfoPage::InfoPage(const QString &infoPagesBaseUrl, QWidget *parent)
    : ScreenController(parent)
    , m_infoPagesBaseUrl(infoPagesBaseUrl)
    , m_ui(std::make_unique<Ui::InfoPage>())
{
    m_ui->setupUi(this);
    connect(m_ui->backButton, &QToolButton::clicked, this, [this] { backButton(m_ui->backButton); });
    // A failed load replaces whatever the label said with the unavailable notice and hides the web
    // view.
    connect(m_ui->webView, &WebView::pageFailed, this, [this] {
        backgroundLabel()->setText(pageUnavailableNotice);
        showNotice(true);
    });
}

InfoPage::~InfoPage() = default;

WebView *InfoPage::webView() const
{
    return m_ui->webView;
}

QLabel *InfoPage::backgroundLabel() const
{
    return m_ui->backgroundLabel;
}

void InfoPage::viewDidLoad()
{
    setTitle(m_pageTitle);
    m_ui->titleLabel->setText(m_pageTitle);
    const bool reachable = Reachability::isConnectedToNetwork();
    if (reachable) {
        m_requestedUrl = infoPageUrl(m_pageTitle, m_infoPagesBaseUrl);
        if (WebView *view = webView())
            view->load(UrlRequest { m_requestedUrl });
    }
    showNotice(!reachable);
}

void InfoPage::showNotice(bool shown)
{
    webView()->setVisible(!shown);
    backgroundLabel()->setVisible(shown);
}

void InfoPage::backButton(QObject * /*sender*/)
{
    closeScreen(*this);
}
