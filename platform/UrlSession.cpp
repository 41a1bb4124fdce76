#include "UrlSession.h"

#include "PlatformLogging.h"

#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQueue>
#include <QSslConfiguration>
#include <QThread>

namespace {

struct Outcome
{
    std::optional<QByteArray> body;
    std::optional<HttpResponse> response;
    std::optional<TaskError> error;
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
    bool queued = false; // resumed, waiting for a request slot
    QByteArray body;
    bool bodyTooLarge = false;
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

class SessionWorker : public QObject
{
public:
    SessionWorker(const QList<QSslCertificate> &trustedCas)
    {
        // Built once for the session: assembling the CA list per request is measurable.
        m_sslConfiguration = QSslConfiguration::defaultConfiguration();
        m_sslConfiguration.setCaCertificates(trustedCas);
        m_sslConfiguration.setPeerVerifyMode(QSslSocket::VerifyPeer);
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
    void shutDown()
    {
        if (!m_manager)
            return;
        const auto replies = m_manager->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies)
            reply->disconnect(this);
        delete m_manager;
        m_manager = nullptr;
    }

private:
    void start(const std::shared_ptr<DataTask::Shared> &task)
    {
        if (m_requestsInFlight >= UrlSession::maximumRequestsInFlight) {
            task->queued = true;
            m_queued.enqueue(task);
            return;
        }
        ++m_requestsInFlight;
        if (!m_manager)
            m_manager = new QNetworkAccessManager(this);

        QNetworkRequest request(task->url);
        request.setSslConfiguration(m_sslConfiguration);
        request.setTransferTimeout(UrlSession::defaultTimeoutMs);
        // Qt's HTTP/2 stalls once more requests are in flight than the server's stream limit.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

        QNetworkReply *reply = m_manager->get(request);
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
        --m_requestsInFlight;
        if (!m_queued.isEmpty()) {
            const std::shared_ptr<DataTask::Shared> next = m_queued.dequeue();
            next->queued = false;
            start(next);
        }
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

    QSslConfiguration m_sslConfiguration;
    QNetworkAccessManager *m_manager = nullptr;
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

UrlSession::UrlSession(const QList<QSslCertificate> &trustedCas, QObject *parent)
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

QList<QSslCertificate> appTrustedCaCertificates()
{
    QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
    if (appExtraCaFile().isEmpty())
        return cas;
    QFile extraCa(appExtraCaFile());
    if (extraCa.open(QIODevice::ReadOnly))
        cas += QSslCertificate::fromData(extraCa.readAll(), QSsl::Pem);
    else
        qCWarning(lcPlatform) << "cannot read the CA file" << extraCa.fileName() << "-"
                              << extraCa.errorString();
    return cas;
}
