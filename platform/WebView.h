#pragma once

#include <QList>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWidget>

#include <chrono>
#include <optional>

class QWebEngineView;

// A page request. The web engine's HTTP cache follows the protocol's own caching rules,
// which is the default cache policy; a load still running after the time-out is stopped.
struct UrlRequest
{
    QUrl url;
    std::chrono::milliseconds timeout { 60'000 };
};

// Shows web pages. The web engine behind it costs a process of its own and about 110 MB,
// so it is started only when the first page is loaded.
//
// The engine does not use the CAs the app trusts, so it refuses pages of the stand-in
// service, whose certificate comes from the local CA. Such a page is let through only when
// its certificate chain verifies for its host against those CAs.
//
// Run as root, the engine starts without its sandbox, which it refuses to use for root and
// would end the whole app over.
class WebView : public QWidget
{
    Q_OBJECT

public:
    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    // The CAs a page's certificate may chain to; appTrustedCaCertificates() unless set.
    void setTrustedCertificateAuthorities(const QList<QSslCertificate> &cas);

    void load(const UrlRequest &request);
    // Null until the first load.
    QWebEngineView *engineView() const { return m_view; }

Q_SIGNALS:
    void loadFinished(bool ok);
    // The page cannot be shown: its load failed, or the engine's process that renders it ended.
    void pageFailed();

private:
    void createEngineView();
    void decide(QWebEngineCertificateError error);

    QWebEngineView *m_view = nullptr;
    QUrl m_requestedUrl;
    QTimer m_timeout;
    std::optional<QList<QSslCertificate>> m_trustedCas;
};

// Whether the chain (leaf first) verifies for the host against the given CAs.
bool isTrustedCertificateChain(
    const QList<QSslCertificate> &chain, const QString &host, const QList<QSslCertificate> &trustedCas);

// Whether a page's certificate error may be overridden: only the error that a CA unknown to
// the engine causes, and only when the chain verifies for the host against the CAs the app
// trusts. Every other error (expired, another host, revoked, ...) stands.
bool acceptsCertificateError(QWebEngineCertificateError::Type type, bool overridable,
    const QList<QSslCertificate> &chain, const QString &host, const QList<QSslCertificate> &trustedCas);
