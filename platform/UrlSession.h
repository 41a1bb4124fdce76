#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SessionWorker;
struct WorkerLink;

struct HttpResponse
{
    int statusCode = 0;
};

// Why a task did not end well, and a text for logs.
struct TaskError
{
    Q_GADGET

public:
    enum class Code {
        Cancelled, // by DataTask::cancel()
        UnsupportedUrl, // not an https URL with a host
        HostNotFound,
        ConnectionRefused,
        TimedOut, // nothing moved for the session's time-out
        TlsHandshakeFailed, // the server's certificate, or TLS itself
        ConnectionClosed, // by the server, before the response ended
        MalformedResponse, // not an HTTP/1.x response, or framing the session refuses
        BodyTooLarge, // the body passed the session's limit: what came up to it is no whole answer
        NetworkFailure, // any other failure of the connection
    };
    Q_ENUM(Code)

    Code code = Code::NetworkFailure;
    QString text;
};

// Called once per task on the session's worker thread. A task that got an HTTP response
// has body data (maybe empty) and the response; one whose body passed the size limit also
// has the error BodyTooLarge; a transport failure or a cancelled task has neither body nor
// response, only the error.
using DataTaskCompletion = std::function<void(
    std::optional<QByteArray> body, std::optional<HttpResponse> response, std::optional<TaskError> error)>;

// One GET request. Made suspended by UrlSession::dataTask; resume() starts it. suspend()
// holds back its completion until the next resume(); cancel() aborts it and completes it
// without data. Every call is safe from any thread and does nothing once the task completed.
class DataTask
{
public:
    enum class State { Suspended, Running, Completed };

    void resume();
    void suspend();
    void cancel();

    State state() const;
    QUrl url() const;

private:
    friend class UrlSession;
    friend class SessionWorker;
    struct Shared;
    explicit DataTask(std::shared_ptr<Shared> shared);
    void post(void (SessionWorker::*action)(const std::shared_ptr<Shared> &));
    std::shared_ptr<Shared> m_shared;
};

using DataTaskHandle = std::shared_ptr<DataTask>;

// An HTTPS client session: GET requests over HTTP/1.1 on connections kept open between
// requests, with its network work and its completions on a thread of its own (the callback
// queue). Certificate verification is always on; the session trusts the app's CAs (the
// system's plus the extra CA file's) or exactly the given ones, read when the first request
// starts. Only https URLs are fetched; a task for any other completes with UnsupportedUrl.
class UrlSession : public QObject
{
    Q_OBJECT

public:
    // How long a request may go without a byte moving before it ends with TimedOut,
    // unless setTimeout() says otherwise.
    static constexpr int defaultTimeoutMs = 60'000;
    // A body above this size is cut there and its task completed with BodyTooLarge: the body
    // up to the limit comes with the error, never as a whole answer. A body of exactly this
    // size is whole.
    static constexpr qint64 defaultMaximumBodyBytes = 8 * 1024 * 1024;
    // Requests running at once, each on a connection of its own; tasks resumed beyond it wait
    // their turn, in order. Finished requests leave their connections open for the next.
    static constexpr int maximumRequestsInFlight = 48;

    // Trusts the app's CAs.
    explicit UrlSession(QObject *parent = nullptr);
    // Trusts exactly the given CAs.
    explicit UrlSession(const QList<QSslCertificate> &trustedCas, QObject *parent = nullptr);
    // Trusts exactly the given CAs; none given: the app's.
    explicit UrlSession(const std::optional<QList<QSslCertificate>> &trustedCas, QObject *parent = nullptr);
    // Waits for the session's thread, and so for a host lookup still running. Not from one
    // of the session's own completions, which run on that thread.
    ~UrlSession() override;

    DataTaskHandle dataTask(const QUrl &url, DataTaskCompletion completion);

    void setMaximumBodyBytes(qint64 bytes);
    void setTimeout(std::chrono::milliseconds timeout);

private:
    std::unique_ptr<SessionWorker> m_worker;
    std::shared_ptr<WorkerLink> m_link;
};

// The CA file that the app trusts besides the system CAs, as its settings chose it when the
// process started (empty: none). Process-wide because the web view trusts it too; set it
// before the first session or web view is made.
void setAppExtraCaFile(const QString &path);

// The CAs the app trusts: the system's plus those of the extra CA file.
QList<QSslCertificate> appTrustedCaCertificates();
// Those of the extra CA file alone.
QList<QSslCertificate> appExtraCaCertificates();
// The system's CAs: the distribution's bundle file, read in one go where there is one, else
// what Qt finds in the system's certificate folders (several times slower).
QList<QSslCertificate> systemCaCertificates();
