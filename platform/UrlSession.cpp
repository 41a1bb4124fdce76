/*
 * Runs HTTPS GET requests for DataTask handles on a worker thread with its own asio io_context.
 * Each call on a task or session posts a lambda to that context, so the running set, the waiting
 * queue, the idle pool and each task's request fields are touched only on that thread; a task's
 * state alone crosses threads, under its mutex. A started task takes an idle connection to its
 * origin or a new one. Its finish retries once on a stale connection, pools a connection still
 * open, and then either holds the outcome while the task is suspended or calls the completion.
 * WorkerLink lets handles outlive the session: once the session clears it, their calls are
 * dropped.
 */
#include <platform/UrlSession.h>

#include <platform/HttpsConnection.h>
#include <platform/PlatformLogging.h>

#include <QFile>
#include <QMutex>
#include <QSslConfiguration>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <deque>
#include <pthread.h>
#include <thread>
#include <unordered_set>
#include <vector>

namespace asio = boost::asio;

namespace {

// The three arguments of a completion, kept together so that a finished request's result can be
// held while its task is suspended.
struct Outcome
{
    std::optional<QByteArray> body;
    std::optional<HttpResponse> response;
    std::optional<TaskError> error;
};

// Shorter than the keep-alive time of common servers (the check service keeps 15 s), so that
// the client, not the server, closes an idle connection, and a request does not meet one that
// the server is closing.
constexpr std::chrono::milliseconds idleConnectionLifetime { 10'000 };

// The certificate passes from Qt to OpenSSL as DER, and one OpenSSL cannot parse is skipped. The
// store takes its own reference, so the parsed copy is freed here.
void addCertificate(X509_STORE *store, const QSslCertificate &certificate)
{
    const QByteArray der = certificate.toDer();
    const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
    if (X509 *x509 = d2i_X509(nullptr, &bytes, der.size())) {
        X509_STORE_add_cert(store, x509);
        X509_free(x509);
    }
}

QByteArray requestTarget(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

} // namespace

// Lets tasks reach the worker while the session lives, and nothing once it is gone.
struct WorkerLink
{
    QMutex mutex;
    // Null once the session is destroyed; it is read and cleared under the mutex, so no task posts
    // to a worker that is being torn down.
    SessionWorker *worker = nullptr;
};

// The state shared by a DataTask handle and the worker; each posted lambda holds its own
// shared_ptr copy, which keeps it alive.
struct DataTask::Shared
{
    QUrl url;
    std::shared_ptr<WorkerLink> link;

    mutable QMutex stateMutex;
    State state = State::Suspended;

    // Touched on the worker thread only.
    DataTaskCompletion completion;
    std::shared_ptr<HttpsConnection> connection; // while its request runs
    bool queued = false; // resumed, waiting for a request slot
    bool resent = false; // once, after a kept-alive connection went stale
    // The outcome of a request that finished while its task was suspended, delivered by the next
    // resume.
    std::optional<Outcome> heldOutcome;

    State currentState() const
    {
        QMutexLocker locker(&stateMutex);
        return state;
    }
    void setState(State newState)
    {
        QMutexLocker locker(&stateMutex);
        state = newState;
    }
};

// The session's I/O thread and what runs on it: the tasks' requests, the connections they
// use and keep open for the next ones, and the completions.
class SessionWorker
{
public:
    // The work guard keeps run() from returning while nothing is posted. The thread is started
    // last, after every member it uses has been built.
    explicit SessionWorker(std::optional<QList<QSslCertificate>> trustedCas)
        : m_work(asio::make_work_guard(m_io))
        , m_trustedCas(std::move(trustedCas))
        , m_thread([this] { m_io.run(); })
    {
        pthread_setname_np(m_thread.native_handle(), "UrlSession");
    }

    // Requests still running complete nobody.
    ~SessionWorker()
    {
        // Shutdown runs on the loop thread, since the members it clears are touched only there;
        // join then waits for it to finish.
        asio::post(m_io, [this] {
            shutDown();
            m_io.stop();
        });
        m_thread.join();
    }

    asio::io_context &io() { return m_io; }

    void resume(const std::shared_ptr<DataTask::Shared> &task)
    {
        if (task->currentState() == DataTask::State::Completed)
            return;
        task->setState(DataTask::State::Running);
        // A held outcome is delivered now. A task already sending or waiting keeps its place, so
        // repeated resume() calls start only one request.
        if (task->heldOutcome)
            complete(task, *std::exchange(task->heldOutcome, std::nullopt));
        else if (!task->connection && !task->queued)
            start(task);
    }

    void suspend(const std::shared_ptr<DataTask::Shared> &task)
    {
        // Only a running task is suspended. A request already sent keeps going, and finish holds
        // its outcome.
        if (task->currentState() == DataTask::State::Running)
            task->setState(DataTask::State::Suspended);
    }

    void cancel(const std::shared_ptr<DataTask::Shared> &task)
    {
        if (task->currentState() == DataTask::State::Completed)
            return;
        // Cancellation replaces any held outcome. A queued task leaves the queue; a sending task
        // abandons its connection and frees its slot, which may start the next queued task.
        task->heldOutcome.reset();
        if (std::exchange(task->queued, false))
            m_queued.erase(std::find(m_queued.begin(), m_queued.end(), task));
        if (const auto connection = std::exchange(task->connection, nullptr)) {
            connection->abandon();
            endRequest(task);
        }
        complete(task,
            Outcome { std::nullopt, std::nullopt,
                TaskError { TaskError::Code::Cancelled, QStringLiteral("cancelled") } });
    }

    void setMaximumBodyBytes(qint64 bytes) { m_maximumBodyBytes = bytes; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    void start(const std::shared_ptr<DataTask::Shared> &task)
    {
        // Any URL that is not https with a host completes at once and takes no slot.
        if (task->url.scheme() != u"https" || task->url.host().isEmpty()) {
            complete(task,
                Outcome { std::nullopt, std::nullopt,
                    TaskError { TaskError::Code::UnsupportedUrl, QStringLiteral("not an https URL") } });
            return;
        }
        // With 48 requests running, the task waits at the back of the queue, and endRequest starts
        // it when a slot frees.
        if (int(m_running.size()) >= UrlSession::maximumRequestsInFlight) {
            task->queued = true;
            m_queued.push_back(task);
            return;
        }
        m_running.insert(task);
        // Connections are pooled by host and port, and the port defaults to 443.
        HttpsOrigin origin { task->url.host(QUrl::FullyEncoded).toStdString(), quint16(task->url.port(443)) };
        std::shared_ptr<HttpsConnection> connection = takeIdleConnection(origin);
        send(task, connection ? std::move(connection) : newConnection(std::move(origin)));
    }

    void send(const std::shared_ptr<DataTask::Shared> &task, std::shared_ptr<HttpsConnection> connection)
    {
        // The task holds its connection so that cancel and shutDown can abandon it. The callback
        // captures both shared_ptrs, so they live until the exchange ends.
        task->connection = connection;
        connection->get(requestTarget(task->url), m_maximumBodyBytes, m_timeout,
            [this, task, connection](
                HttpsExchange exchange) { finish(task, connection, std::move(exchange)); });
    }

    void finish(const std::shared_ptr<DataTask::Shared> &task,
        const std::shared_ptr<HttpsConnection> &connection, HttpsExchange exchange)
    {
        task->connection.reset();
        // A kept-alive connection the server had already closed gets one retry on a fresh
        // connection, which keeps the request slot; a second stale result ends the task as it is.
        if (exchange.connectionWentStale && !std::exchange(task->resent, true)) {
            send(task, newConnection(connection->origin()));
            return;
        }
        // Only a connection that is still open goes back to the pool.
        if (connection->isOpen())
            keepIdle(connection);
        endRequest(task);

        // With a response, the body and response travel along with any error, such as
        // BodyTooLarge; without one, only the error does.
        Outcome outcome { std::nullopt, std::nullopt, std::move(exchange.error) };
        if (exchange.response) {
            outcome.body = std::move(exchange.body);
            outcome.response = exchange.response;
        }
        // The state is read only now, because a suspend may have arrived while the request ran.
        if (task->currentState() == DataTask::State::Suspended)
            task->heldOutcome = std::move(outcome);
        else
            complete(task, std::move(outcome));
    }

    // Frees the task's request slot for the next waiting task.
    void endRequest(const std::shared_ptr<DataTask::Shared> &task)
    {
        m_running.erase(task);
        // The freed slot goes straight to the oldest waiting task.
        if (m_queued.empty())
            return;
        const std::shared_ptr<DataTask::Shared> next = m_queued.front();
        m_queued.pop_front();
        next->queued = false;
        start(next);
    }

    std::shared_ptr<HttpsConnection> newConnection(HttpsOrigin origin)
    {
        return std::make_shared<HttpsConnection>(m_io, tls(), m_addresses, std::move(origin));
    }

    // The connection to `origin` that went idle last: it is the least likely to be closing.
    std::shared_ptr<HttpsConnection> takeIdleConnection(const HttpsOrigin &origin)
    {
        // The search runs newest first. A reverse iterator's base() points one past its element,
        // hence std::next before erasing.
        const auto found = std::find_if(m_idle.rbegin(), m_idle.rend(),
            [&origin](const auto &connection) { return connection->origin() == origin; });
        if (found == m_idle.rend())
            return nullptr;
        std::shared_ptr<HttpsConnection> connection = std::move(*found);
        m_idle.erase(std::next(found).base());
        return connection;
    }

    void keepIdle(const std::shared_ptr<HttpsConnection> &connection)
    {
        // As many idle connections as requests may run at once: a burst finds them all.
        if (int(m_idle.size()) >= UrlSession::maximumRequestsInFlight) {
            m_idle.front()->abandon();
            m_idle.pop_front();
        }
        m_idle.push_back(connection);
        // The callback compares by address, so it removes nothing if the connection has already
        // left the pool for a request or an eviction.
        connection->closeWhenIdleFor(idleConnectionLifetime, [this, closed = connection.get()] {
            std::erase_if(m_idle, [closed](const auto &connection) { return connection.get() == closed; });
        });
    }

    // Built on the first request: loading trust is what a session that sends nothing must
    // not pay. The app's trust is the extra CAs and the system's, which the TLS library looks
    // up in the system's certificate folder as a handshake needs them; reading the system's
    // whole list instead costs more than a command that checks one host.
    asio::ssl::context &tls()
    {
        if (m_tls)
            return *m_tls;
        m_tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
        SSL_CTX *context = m_tls->native_handle();
        // Given CAs replace everything. Otherwise the app's extra CAs are added, and OpenSSL's
        // default certificate directory is searched as well.
        const QList<QSslCertificate> cas = m_trustedCas.value_or(appExtraCaCertificates());
        for (const QSslCertificate &ca : cas)
            addCertificate(SSL_CTX_get_cert_store(context), ca);
        if (!m_trustedCas)
            SSL_CTX_set_default_verify_dir(context);
        // Peer verification is on for every session, so a handshake with a certificate that does
        // not verify fails.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        return *m_tls;
    }

    void shutDown()
    {
        // Connections are abandoned but no completion is called. Clearing the containers releases
        // the tasks and connections on the loop thread.
        for (const auto &task : m_running)
            if (const auto connection = std::exchange(task->connection, nullptr))
                connection->abandon();
        for (const auto &connection : m_idle)
            connection->abandon();
        m_running.clear();
        m_queued.clear();
        m_idle.clear();
    }

    static void complete(const std::shared_ptr<DataTask::Shared> &task, Outcome outcome)
    {
        // The state becomes Completed before the callback, so later resume or cancel calls, even
        // ones the callback makes, do nothing. The completion is moved out, so it runs once and
        // what it captured is released.
        task->setState(DataTask::State::Completed);
        if (outcome.error)
            qCDebug(lcPlatform) << "request" << task->url.toDisplayString()
                                << "ended:" << outcome.error->text;
        std::exchange(task->completion, nullptr)(
            std::move(outcome.body), std::move(outcome.response), std::move(outcome.error));
    }

    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::optional<QList<QSslCertificate>> m_trustedCas;
    std::unique_ptr<asio::ssl::context> m_tls;
    HostAddressCache m_addresses { m_io };
    std::unordered_set<std::shared_ptr<DataTask::Shared>> m_running;
    std::deque<std::shared_ptr<DataTask::Shared>> m_queued;
    std::deque<std::shared_ptr<HttpsConnection>> m_idle; // oldest first
    qint64 m_maximumBodyBytes = UrlSession::defaultMaximumBodyBytes;
    std::chrono::milliseconds m_timeout { UrlSession::defaultTimeoutMs };
    // Last: it runs the loop on the members above.
    std::thread m_thread;
};

DataTask::DataTask(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

void DataTask::resume()
{
    post(&SessionWorker::resume);
}

void DataTask::suspend()
{
    post(&SessionWorker::suspend);
}

void DataTask::cancel()
{
    post(&SessionWorker::cancel);
}

void DataTask::post(void (SessionWorker::*action)(const std::shared_ptr<Shared> &))
{
    // The lock keeps the session's destructor from clearing the link between the check and the
    // post; once the link is cleared, the call is dropped.
    QMutexLocker locker(&m_shared->link->mutex);
    if (SessionWorker *worker = m_shared->link->worker)
        asio::post(worker->io(), [worker, task = m_shared, action] { (worker->*action)(task); });
}

DataTask::State DataTask::state() const
{
    return m_shared->currentState();
}

QUrl DataTask::url() const
{
    return m_shared->url;
}

UrlSession::UrlSession(QObject *parent)
    : UrlSession(std::nullopt, parent)
{
}

UrlSession::UrlSession(const QList<QSslCertificate> &trustedCas, QObject *parent)
    : UrlSession(std::optional(trustedCas), parent)
{
}

UrlSession::UrlSession(const std::optional<QList<QSslCertificate>> &trustedCas, QObject *parent)
    : QObject(parent)
    , m_worker(std::make_unique<SessionWorker>(trustedCas))
    , m_link(std::make_shared<WorkerLink>())
{
    // Tasks made later copy the link, which is set only once the worker exists.
    m_link->worker = m_worker.get();
}

UrlSession::~UrlSession()
{
    // This runs before the members are destroyed, so the link is cleared before the worker's
    // destructor joins the thread.
    QMutexLocker locker(&m_link->mutex);
    m_link->worker = nullptr;
}

DataTaskHandle UrlSession::dataTask(const QUrl &url, DataTaskCompletion completion)
{
    auto shared = std::make_shared<DataTask::Shared>();
    shared->url = url;
    shared->link = m_link;
    shared->completion = std::move(completion);
    return DataTaskHandle(new DataTask(std::move(shared)));
}

void UrlSession::setMaximumBodyBytes(qint64 bytes)
{
    // Settings are posted like task calls, so the worker reads them only on its own thread;
    // requests already sent keep the old values.
    asio::post(m_worker->io(), [worker = m_worker.get(), bytes] { worker->setMaximumBodyBytes(bytes); });
}

void UrlSession::setTimeout(std::chrono::milliseconds timeout)
{
    asio::post(m_worker->io(), [worker = m_worker.get(), timeout] { worker->setTimeout(timeout); });
}

namespace {

QString &appExtraCaFile()
{
    // A single path for the whole process, shared by every session.
    static QString path;
    return path;
}

} // namespace

void setAppExtraCaFile(const QString &path)
{
    appExtraCaFile() = path;
}

QList<QSslCertificate> systemCaCertificates()
{
    // Debian and Ubuntu, Fedora and its kin, Arch and Alpine: each keeps its CAs in one file too.
    static constexpr std::array bundleFiles { "/etc/ssl/certs/ca-certificates.crt",
        "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/cert.pem" };
    // The first bundle that opens and yields certificates is used.
    for (const char *path : bundleFiles) {
        QFile bundle(QString::fromLatin1(path));
        if (!bundle.open(QIODevice::ReadOnly))
            continue;
        const QList<QSslCertificate> cas = QSslCertificate::fromData(bundle.readAll(), QSsl::Pem);
        if (!cas.isEmpty())
            return cas;
    }
    return QSslConfiguration::systemCaCertificates();
}

QList<QSslCertificate> appExtraCaCertificates()
{
    if (appExtraCaFile().isEmpty())
        return {};
    QFile extraCa(appExtraCaFile());
    // An unreadable file is logged and gives no extra CAs, and sessions still trust the system's.
    if (!extraCa.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform) << "cannot read the CA file" << extraCa.fileName() << "-"
                              << extraCa.errorString();
        return {};
    }
    return QSslCertificate::fromData(extraCa.readAll(), QSsl::Pem);
}

QList<QSslCertificate> appTrustedCaCertificates()
{
    return systemCaCertificates() + appExtraCaCertificates();
}
