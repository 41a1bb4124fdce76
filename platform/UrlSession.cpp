#include <platform/UrlSession.h>

#include <platform/PlatformLogging.h>

#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQueue>
#include <QSslConfiguration>
#include <QThread>

#include <algorithm>
#include <array>
#include <vector>

namespace {

struct Outcome
{
    std::optional<QByteArray> body;
    std::optional<HttpResponse> response;
    std::optional<TaskError> error;
};

// Qt opens at most six connections to one host per access manager, which holds a re-check of
// thousands of hosts to six requests at a time; curl --parallel opens up to fifty. The pool
// keeps several managers, made as they are first needed, and gives each request the one with
// the fewest requests in flight: a lone request always goes to the first and reuses the
// connection it keeps open, a burst spreads over all of them.
class ManagerPool
{
public:
    static constexpr int managerCount = 8;

    explicit ManagerPool(QObject *owner)
        : m_owner(owner)
    {
    }

    // The manager for the next request, and its index to release when the request is done.
    std::pair<QNetworkAccessManager *, int> acquire()
    {
        const auto least = std::min_element(m_inFlight.begin(), m_inFlight.end());
        int index = int(least - m_inFlight.begin());
        if ((least == m_inFlight.end() || *least > 0) && int(m_managers.size()) < managerCount) {
            m_managers.push_back(new QNetworkAccessManager(m_owner));
            m_inFlight.push_back(0);
            index = int(m_managers.size()) - 1;
        }
        ++m_inFlight[size_t(index)];
        return { m_managers[size_t(index)], index };
    }

    void release(int index) { --m_inFlight[size_t(index)]; }

    // Deletes the managers with their replies, after `receiver` stopped listening to them.
    void clear(QObject *receiver)
    {
        for (QNetworkAccessManager *manager : m_managers) {
            const auto replies = manager->findChildren<QNetworkReply *>();
            for (QNetworkReply *reply : replies)
                reply->disconnect(receiver);
            delete manager;
        }
        m_managers.clear();
        m_inFlight.clear();
    }

private:
    QObject *m_owner;
    std::vector<QNetworkAccessManager *> m_managers;
    std::vector<int> m_inFlight;
};

} // namespace

// Lets tasks reach the worker while the session lives, and nothing once it is gone.
struct WorkerLink
{
    QMutex mutex;
    SessionWorker *worker = nullptr;
};

struct DataTask::Shared
{
    QUrl url;
    std::shared_ptr<WorkerLink> link;

    mutable QMutex stateMutex;
    State state = State::Suspended;

    // Touched on the worker thread only.
    DataTaskCompletion completion;
    QNetworkReply *reply = nullptr;
    int managerIndex = -1; // of the worker's pool, while the reply runs
    bool queued = false; // resumed, waiting for a request slot
    QByteArray body;
    bool bodyTooLarge = false;
    std::optional<Outcome> heldOutcome;
    // Of the worker's trust configurations: the one this task's request uses, and whether the
    // other one was tried already.
    qsizetype trust = 0;
    bool otherTrustTried = false;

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

class SessionWorker : public QObject
{
public:
    explicit SessionWorker(std::optional<QList<QSslCertificate>> trustedCas)
        : m_trustedCas(std::move(trustedCas))
    {
    }

    void resume(const std::shared_ptr<DataTask::Shared> &task)
    {
        if (task->currentState() == DataTask::State::Completed)
            return;
        task->setState(DataTask::State::Running);
        if (task->heldOutcome)
            complete(task, *std::exchange(task->heldOutcome, std::nullopt));
        else if (!task->reply && !task->queued)
            start(task);
    }

    void suspend(const std::shared_ptr<DataTask::Shared> &task)
    {
        if (task->currentState() == DataTask::State::Running)
            task->setState(DataTask::State::Suspended);
    }

    void cancel(const std::shared_ptr<DataTask::Shared> &task)
    {
        if (task->currentState() == DataTask::State::Completed)
            return;
        task->heldOutcome.reset();
        if (std::exchange(task->queued, false))
            m_queued.removeOne(task);
        discardReply(task);
        complete(task,
            Outcome { std::nullopt, std::nullopt,
                TaskError { QNetworkReply::OperationCanceledError, QStringLiteral("cancelled") } });
    }

    void setMaximumBodyBytes(qint64 bytes) { m_maximumBodyBytes = bytes; }

    // Runs on the worker thread before it stops: replies still running complete nobody.
    void shutDown() { m_managers.clear(this); }

private:
    void start(const std::shared_ptr<DataTask::Shared> &task)
    {
        if (m_requestsInFlight >= UrlSession::maximumRequestsInFlight) {
            task->queued = true;
            m_queued.enqueue(task);
            return;
        }
        ++m_requestsInFlight;
        const auto [manager, managerIndex] = m_managers.acquire();
        task->managerIndex = managerIndex;

        const std::vector<QSslConfiguration> &trust = trustConfigurations();
        if (!task->otherTrustTried)
            task->trust = m_lastPassedTrust;
        QNetworkRequest request(task->url);
        request.setSslConfiguration(trust.at(task->trust));
        request.setTransferTimeout(UrlSession::defaultTimeoutMs);
        // Qt's HTTP/2 stalls once more requests are in flight than the server's stream limit.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

        QNetworkReply *reply = manager->get(request);
        task->reply = reply;
        connect(reply, &QNetworkReply::readyRead, this, [this, task] { readBody(task); });
        connect(reply, &QNetworkReply::finished, this, [this, task] { finish(task); });
    }

    void readBody(const std::shared_ptr<DataTask::Shared> &task)
    {
        // One byte past the limit tells that the body is too large; a server that sends
        // faster than this thread reads must not get more than that into memory.
        task->body += task->reply->read(m_maximumBodyBytes + 1 - task->body.size());
        if (task->body.size() > m_maximumBodyBytes && !task->bodyTooLarge) {
            task->bodyTooLarge = true;
            task->body.truncate(m_maximumBodyBytes);
            task->reply->abort();
        }
    }

    void finish(const std::shared_ptr<DataTask::Shared> &task)
    {
        QNetworkReply *reply = task->reply;
        if (!reply)
            return;
        if (retryWithOtherTrust(task))
            return;
        if (reply->error() != QNetworkReply::SslHandshakeFailedError)
            m_lastPassedTrust = task->trust;
        if (!task->bodyTooLarge)
            task->body += reply->readAll();

        Outcome outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            outcome.body = task->body;
            outcome.response = HttpResponse { status.toInt() };
        }
        if (task->bodyTooLarge)
            outcome.error
                = TaskError { QNetworkReply::UnknownContentError, QStringLiteral("response body too large") };
        else if (reply->error() != QNetworkReply::NoError)
            outcome.error = TaskError { reply->error(), reply->errorString() };
        discardReply(task);

        if (task->currentState() == DataTask::State::Suspended)
            task->heldOutcome = std::move(outcome);
        else
            complete(task, std::move(outcome));
    }

    void discardReply(const std::shared_ptr<DataTask::Shared> &task)
    {
        QNetworkReply *reply = std::exchange(task->reply, nullptr);
        if (!reply)
            return;
        // Only this worker's connections: the reply's own ones carry the abort to the network
        // thread, and without them the connection stays busy with the dropped request.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        m_managers.release(std::exchange(task->managerIndex, -1));
        --m_requestsInFlight;
        if (!m_queued.isEmpty()) {
            const std::shared_ptr<DataTask::Shared> next = m_queued.dequeue();
            next->queued = false;
            start(next);
        }
    }

    // A handshake that the other trust configuration may pass is tried again with it, once.
    // Nothing of the request reached the server: it failed before any HTTP was sent.
    bool retryWithOtherTrust(const std::shared_ptr<DataTask::Shared> &task)
    {
        if (task->reply->error() != QNetworkReply::SslHandshakeFailedError || task->otherTrustTried
            || m_trustConfigurations.size() < 2)
            return false;
        task->otherTrustTried = true;
        task->trust = 1 - task->trust;
        discardReply(task);
        if (task->currentState() != DataTask::State::Completed)
            start(task);
        return true;
    }

    // Built once for the session, on its first request: assembling a CA list per request is
    // measurable, and loading it at all is what a session that sends nothing must not pay.
    // The app's trust is two configurations: its extra CAs alone, and the system's CAs, which
    // the TLS library looks up in the system's certificate folder as a handshake needs them.
    // Reading the system's whole list instead costs more than a command that checks one host.
    // A request starts with the configuration that passed last.
    const std::vector<QSslConfiguration> &trustConfigurations()
    {
        if (!m_trustConfigurations.empty())
            return m_trustConfigurations;
        const auto withCas = [](const QList<QSslCertificate> &cas) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setCaCertificates(cas);
            configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
            return configuration;
        };
        if (m_trustedCas) {
            m_trustConfigurations.push_back(withCas(*m_trustedCas));
        } else {
            if (const QList<QSslCertificate> extra = appExtraCaCertificates(); !extra.isEmpty())
                m_trustConfigurations.push_back(withCas(extra));
            QSslConfiguration system = QSslConfiguration::defaultConfiguration();
            system.setPeerVerifyMode(QSslSocket::VerifyPeer);
            m_trustConfigurations.push_back(std::move(system));
        }
        return m_trustConfigurations;
    }

    static void complete(const std::shared_ptr<DataTask::Shared> &task, Outcome outcome)
    {
        task->setState(DataTask::State::Completed);
        task->body.clear();
        if (outcome.error)
            qCDebug(lcPlatform) << "request" << task->url.toDisplayString()
                                << "ended:" << outcome.error->text;
        if (auto completion = std::exchange(task->completion, nullptr))
            completion(std::move(outcome.body), outcome.response, std::move(outcome.error));
    }

    // None: the app's trust (trustConfigurations()).
    std::optional<QList<QSslCertificate>> m_trustedCas;
    std::vector<QSslConfiguration> m_trustConfigurations;
    qsizetype m_lastPassedTrust = 0;
    ManagerPool m_managers { this };
    int m_requestsInFlight = 0;
    QQueue<std::shared_ptr<DataTask::Shared>> m_queued;
    qint64 m_maximumBodyBytes = UrlSession::defaultMaximumBodyBytes;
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
    QMutexLocker locker(&m_shared->link->mutex);
    if (SessionWorker *worker = m_shared->link->worker)
        QMetaObject::invokeMethod(
            worker, [worker, task = m_shared, action] { (worker->*action)(task); }, Qt::QueuedConnection);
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
    , m_thread(new QThread(this))
    , m_worker(new SessionWorker(trustedCas))
    , m_link(std::make_shared<WorkerLink>())
{
    m_thread->setObjectName(QStringLiteral("UrlSession callback queue"));
    m_worker->moveToThread(m_thread);
    m_link->worker = m_worker;
    m_thread->start();
}

UrlSession::~UrlSession()
{
    {
        QMutexLocker locker(&m_link->mutex);
        m_link->worker = nullptr;
    }
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->shutDown(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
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
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, bytes] { worker->setMaximumBodyBytes(bytes); }, Qt::QueuedConnection);
}

namespace {

QString &appExtraCaFile()
{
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
