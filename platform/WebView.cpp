/*
 * Wraps a WebEngine view in a widget and creates the engine only on the first load. load() records
 * the URL, starts the page and arms a single-shot timer that stops the page if it is still loading
 * at the request's time-out; finishing stops the timer. Certificate errors from the page reach
 * decide(), which accepts only an overridable unknown-CA error whose chain verifies for the URL's
 * host against the trusted CAs. Those CAs come from appTrustedCaCertificates() on first need
 * unless they were set. A failed load and an ended render process both emit pageFailed().
 */
#include <platform/WebView.h>

#include <platform/PlatformLogging.h>
#include <platform/UrlSession.h>

#include <QSslConfiguration>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <unistd.h>

#include <utility>

namespace {

// Read by the web engine once, as it starts.
constexpr char disableSandboxVariable[] = "QTWEBENGINE_DISABLE_SANDBOX";

// QSslCertificate::verify() checks a chain against the default configuration's CAs (and
// the system's), so those become the CAs to trust. The app trusts one set everywhere, so
// this changes nothing for its other connections, which name their CAs themselves.
void makeDefaultCas(const QList<QSslCertificate> &cas)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Every verification calls here, so the default configuration is only replaced when its CAs
    // differ.
    if (configuration.caCertificates() == cas)
        return;
    configuration.setCaCertificates(cas);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

// Chromium ends the whole process when it is run as root with its sandbox.
void runEngineWithoutSandboxAsRoot()
{
    // std::exchange marks the decision as taken on the first call, so the root check, the log line
    // and the variable happen at most once per process.
    static bool decided = false;
    if (std::exchange(decided, true) || ::geteuid() != 0)
        return;
    qCInfo(lcPlatform) << "running as root: the web engine runs without its sandbox";
    qputenv(disableSandboxVariable, "1");
}

} // namespace

bool acceptsCertificateError(QWebEngineCertificateError::Type type, bool overridable,
    const QList<QSslCertificate> &chain, const QString &host, const QList<QSslCertificate> &trustedCas)
{
    // A non-overridable error or any type other than an unknown CA is refused before any chain
    // verification runs.
    return overridable && type == QWebEngineCertificateError::CertificateAuthorityInvalid
        && isTrustedCertificateChain(chain, host, trustedCas);
}

bool isTrustedCertificateChain(
    const QList<QSslCertificate> &chain, const QString &host, const QList<QSslCertificate> &trustedCas)
{
    // An empty chain or host leaves nothing to verify, so it is refused outright.
    if (chain.isEmpty() || host.isEmpty())
        return false;
    makeDefaultCas(trustedCas);
    const QList<QSslError> errors = QSslCertificate::verify(chain, host);
    for (const QSslError &error : errors)
        qCInfo(lcPlatform) << "page certificate for" << host << "refused:" << error.errorString();
    return errors.isEmpty();
}

WebView::WebView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Each load restarts the timer and each finish stops it, so at most one time-out is pending.
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        qCInfo(lcPlatform) << "page load timed out:" << m_requestedUrl.toDisplayString();
        m_view->stop();
    });
}

WebView::~WebView() = default;

void WebView::setTrustedCertificateAuthorities(const QList<QSslCertificate> &cas)
{
    m_trustedCas = cas;
}

void WebView::load(const UrlRequest &request)
{
    if (!m_view)
        createEngineView();
    m_requestedUrl = request.url;
    // m_requestedUrl is set first, so the time-out and failure logs name this load's URL.
    m_view->load(QWebEngineHttpRequest(request.url, QWebEngineHttpRequest::Get));
    // start() restarts a running timer, so a previous load's time-out is dropped.
    m_timeout.start(request.timeout);
}

void WebView::createEngineView()
{
    // This runs before the first QWebEngineView exists, while the engine can still see the
    // variable.
    runEngineWithoutSandboxAsRoot();
    m_view = new QWebEngineView(this);
    layout()->addWidget(m_view);
    connect(m_view->page(), &QWebEnginePage::certificateError, this, &WebView::decide);
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        m_timeout.stop();
        if (!ok)
            qCInfo(lcPlatform) << "page did not load:" << m_requestedUrl.toDisplayString();
        // loadFinished is emitted for every finish, and pageFailed is emitted as well when the
        // load failed.
        Q_EMIT loadFinished(ok);
        if (!ok)
            Q_EMIT pageFailed();
    });
    connect(m_view->page(), &QWebEnginePage::renderProcessTerminated, this,
        [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
            qCWarning(lcPlatform) << "the page's render process ended:" << status << exitCode;
            Q_EMIT pageFailed();
        });
}

void WebView::decide(QWebEngineCertificateError error)
{
    // The app's CAs are read only at the first certificate error, unless they were set earlier.
    if (!m_trustedCas)
        m_trustedCas = appTrustedCaCertificates();
    // The host is taken from the URL that the error is about.
    if (acceptsCertificateError(
            error.type(), error.isOverridable(), error.certificateChain(), error.url().host(), *m_trustedCas))
        error.acceptCertificate();
    else
        error.rejectCertificate();
}
