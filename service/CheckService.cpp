/*
 * Runs an HTTP service that accepts connections over several event loops and routes GET requests
 * to a certificate check, a Prometheus probe, info pages and a metrics page, logging each answer
 * as one line. A check waits for a slot in a queue keyed by client network, then runs a
 * certificate probe. A timer set from the request's arrival answers with a timeout if the slot
 * does not come in time. Engine holds the state these share (registry, queue, metrics, loops), and
 * CheckService only forwards to it. deliverCheck and answer drop any reply the connection no
 * longer awaits, so a late probe or timer never answers twice.
 */
#include <service/CheckService.h>

#include <core/ServiceRequests.h>
#include <service/ConnectionRegistry.h>
#include <service/EventLoops.h>
#include <service/InfoPages.h>
#include <service/ProbeExposition.h>
#include <service/ProbeQueue.h>
#include <service/PrometheusText.h>
#include <service/ServiceLogging.h>
#include <service/ServiceMetrics.h>

#include <QDateTime>

#include <boost/asio/post.hpp>

#include <atomic>
#include <variant>

#include <malloc.h>

namespace {

using boost::asio::ip::tcp;

// Client text beyond this many characters is cut from log lines and marked with "..." after the
// closing quote.
constexpr qsizetype maximumLoggedChars = 200;
// A burst of connections worth giving its memory back for, and how long after it started:
// the rest of the burst comes or goes meanwhile.
constexpr int burstConnections = 64;
constexpr std::chrono::milliseconds trimDelay { 500 };
// After a failed accept (out of descriptors, say), the next try waits this long.
constexpr std::chrono::milliseconds acceptRetryDelay { 50 };

// Texts from clients go to the log quoted, with control characters escaped and cut to a
// readable length, so that no request can forge or break log lines.
QString quotedForLog(const QString &text)
{
    QString quoted = u"\""_qs;
    for (const QChar c : text.left(maximumLoggedChars)) {
        // Quotes and backslashes get a backslash, so the closing quote cannot be forged. Control
        // characters and line or paragraph separators become \x with at least two hex digits, e.g.
        // a newline as "\x0a" and U+2028 as "\x2028".
        if (c == u'"' || c == u'\\')
            quoted += u'\\' + QString(c);
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            quoted += u"\\x%1"_qs.arg(uint(c.unicode()), 2, 16, QChar(u'0'));
        else
            quoted += c;
    }
    // The ellipsis sits outside the quotes, so it cannot pass for text the client sent.
    quoted += text.size() > maximumLoggedChars ? u"\"..."_qs : u"\""_qs;
    return quoted;
}

void logRequest(const QByteArray &method, const QByteArray &path, const QString &subject, int status,
    const QString &outcome, qint64 elapsedMs, bool stamped)
{
    // The method and path form one quoted field; the subject arrives already quoted. For example:
    // "GET /x" - 404 not found 3 ms.
    const QString line = QStringList { quotedForLog(QString::fromLatin1(method + ' ' + path)), subject,
        QString::number(status), outcome, u"%1 ms"_qs.arg(elapsedMs) }
                             .join(u' ');
    // Stamping puts the current UTC time, in ISO form with milliseconds, before the line.
    if (stamped)
        qCInfo(lcService).noquote() << QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) << line;
    else
        qCInfo(lcService).noquote() << line;
}

HttpReply notFound()
{
    return HttpReply::text(404, u"Not found."_qs);
}

tcp::endpoint endpointOf(const QHostAddress &address, quint16 port)
{
    boost::system::error_code error;
    // The address goes through its text form into Asio's parser.
    const auto asioAddress = boost::asio::ip::make_address(address.toString().toStdString(), error);
    return { asioAddress, port };
}

// A check that waits for a slot or runs; its connection holds it until the answer.
struct PendingCheck
{
    PendingCheck(EventLoops::Executor executor, ServiceMetrics &metrics)
        : queueDeadline(std::move(executor))
        , inFlight(metrics)
    {
    }
    // Runs on the connection's executor. It answers with a timeout while the check waits for a
    // slot, and is cancelled once the slot comes.
    boost::asio::steady_timer queueDeadline;
    // Empty until a slot is granted; the release callback in runCheck uses it to decide whether a
    // probe must be cancelled and a slot given back.
    std::shared_ptr<CertificateProbe> probe;
    // Built from the metrics together with the pending check, and kept for as long as it lives.
    ServiceMetrics::CheckInFlight inFlight;
};

// How a route words the outcome of a check, given the time since its request arrived.
using CheckReply = HttpReply (*)(const ProbeOutcome &outcome, ServiceMetrics::Duration elapsed);

// The check route sends the outcome's answer as 200 plain text, even for a reason such as a bad
// host; the elapsed time is unused.
HttpReply checkAnswerReply(const ProbeOutcome &outcome, ServiceMetrics::Duration)
{
    return HttpReply::text(200, outcome.answer);
}

HttpReply probeReply(const ProbeOutcome &outcome, ServiceMetrics::Duration elapsed)
{
    // The probe route turns the outcome and its elapsed time into a Prometheus exposition.
    return { 200, prometheusContentType, probeExposition(outcome, elapsed), {} };
}

// The target a check names, or the one-field reason why there is none.
std::variant<CheckTarget, QLatin1StringView> targetFrom(const QString &text, qsizetype maximumLength)
{
    // The length is checked first, so an overlong text is never parsed.
    if (text.size() > maximumLength)
        return hostTextTooLongMessage;
    if (const auto target = checkTargetFrom(text))
        return *target;
    return noHostMessage;
}

} // namespace

// Does the work behind CheckService and receives the connections' callbacks as their
// ConnectionHandler; its fields are public so CheckService's accessors can read them.
class CheckService::Engine : public ConnectionHandler
{
public:
    explicit Engine(const CheckServiceSettings &settings);
    ~Engine() override;

    bool listen(const QHostAddress &address, quint16 port);

    void requestReceived(
        const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request) override;
    void requestRejected(HttpConnection &connection, int status) override;
    void idleChanged(HttpConnection &connection, bool idle) override;
    void closed(HttpConnection &connection) override;

    const CheckServiceSettings m_settings;
    HostLookups m_lookups;
    // Built once in the constructor and shared by every probe.
    const std::shared_ptr<const ProbeSettings> m_inspection;
    ConnectionRegistry m_registry;
    ProbeQueue m_queue;
    ServiceMetrics m_metrics;
    const InfoPages m_pages;
    EventLoops m_loops; // after everything its handlers use, which must outlive them
    // The acceptor and both timers are built from m_loops.first(), so they must be declared after
    // m_loops.
    tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_acceptRetry;
    boost::asio::steady_timer m_trimTimer;
    std::atomic<int> m_connectionChurn { 0 }; // connections opened or closed since the last trim
    // Set while a trim is scheduled, so each burst schedules only one trim.
    std::atomic<bool> m_trimPending { false };
    // Atomic, so ids stay unique while connections are admitted from any loop.
    std::atomic<quint64> m_nextConnectionId { 1 };
    QHostAddress m_address;
    // Zero until listen succeeds; after that it holds the port actually bound, which matters when
    // port 0 was asked for.
    quint16 m_port = 0;
    QString m_error;

private:
    std::shared_ptr<const ProbeSettings> inspectionSettings();
    void accept();
    void admit(tcp::socket socket);
    void trimAfterBurst();
    void answerCheck(const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request);
    void answerProbe(const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request);
    void runCheck(const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request,
        const QString &subject, const CheckTarget &target, CheckReply reply);
    void startCheck(const std::weak_ptr<HttpConnection> &connection,
        const std::weak_ptr<PendingCheck> &pending, quint64 requestNumber, const QHostAddress &client,
        const HttpRequest &request, const QString &subject, const CheckTarget &target, CheckReply reply);
    void deliverCheck(HttpConnection &connection, quint64 requestNumber, const HttpRequest &request,
        const QString &subject, const ProbeOutcome &outcome, CheckReply reply);
    void answerInfoPage(const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request);
    void answerMetrics(const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request);
    void answer(HttpConnection &connection, quint64 requestNumber, const HttpRequest &request,
        const HttpReply &reply, const QString &subject, const QString &outcome);
};

// m_inspection comes from inspectionSettings(), which reads m_settings and m_lookups; both are
// declared, and so initialised, before it.
CheckService::Engine::Engine(const CheckServiceSettings &settings)
    : m_settings(settings)
    , m_inspection(inspectionSettings())
    , m_registry(settings.maximumConnections, settings.maximumConnectionsPerClient)
    , m_queue(settings.maximumInspectionsInFlight)
    , m_loops(settings.eventLoops)
    , m_acceptor(m_loops.first())
    , m_acceptRetry(m_loops.first())
    , m_trimTimer(m_loops.first())
{
}

CheckService::Engine::~Engine()
{
    // Nothing runs on the loops from here on; lookups under way finish into stopped loops.
    m_loops.stop();
    m_lookups.stop();
}

std::shared_ptr<const ProbeSettings> CheckService::Engine::inspectionSettings()
{
    // A resolver given in the settings is kept; only when none is set do probes resolve through
    // the service's own lookups.
    auto inspection = std::make_shared<ProbeSettings>(m_settings.inspection);
    if (!inspection->resolve)
        inspection->resolve = m_lookups.resolver();
    return inspection;
}

bool CheckService::Engine::listen(const QHostAddress &address, quint16 port)
{
    // Each step runs only if every earlier one succeeded. The first error's message is kept for
    // errorString, and the acceptor is closed so that a later listen starts afresh.
    const tcp::endpoint endpoint = endpointOf(address, port);
    boost::system::error_code error;
    m_acceptor.open(endpoint.protocol(), error);
    if (!error)
        m_acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error)
        m_acceptor.bind(endpoint, error);
    if (!error)
        m_acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    if (error) {
        m_error = QString::fromStdString(error.message());
        boost::system::error_code ignored;
        m_acceptor.close(ignored);
        return false;
    }
    m_address = address;
    m_port = m_acceptor.local_endpoint().port();
    // The first accept is posted to the acceptor's loop, so it begins once that loop runs rather
    // than on the caller's thread.
    boost::asio::post(m_acceptor.get_executor(), [this] { accept(); });
    return true;
}

void CheckService::Engine::accept()
{
    m_acceptor.async_accept(
        m_loops.next(), [this](const boost::system::error_code &error, tcp::socket socket) {
            // operation_aborted comes when the acceptor is closed, and it ends the accept loop
            // without rescheduling.
            if (error == boost::asio::error::operation_aborted)
                return;
            if (error) {
                // Whatever failed, the accept loop goes on.
                m_acceptRetry.expires_after(acceptRetryDelay);
                // A cancelled wait reports an error and does not retry.
                m_acceptRetry.async_wait([this](const boost::system::error_code &waitError) {
                    if (!waitError)
                        accept();
                });
                return;
            }
            admit(std::move(socket));
            // The next accept starts only after this socket is handed over, so one accept is
            // outstanding at a time.
            accept();
        });
}

void CheckService::Engine::admit(tcp::socket socket)
{
    const quint64 id = m_nextConnectionId++;
    auto connection = std::make_shared<HttpConnection>(
        std::move(socket), *m_settings.serverTls, m_settings.connection, *this, id);
    // The registry gets a closer that holds only a weak pointer and posts to the connection's own
    // executor. Closing from another loop therefore neither keeps the connection alive nor touches
    // it off its executor.
    const auto close = [weak = std::weak_ptr(connection), executor = connection->executor()] {
        boost::asio::post(executor, [weak] {
            if (const auto connection = weak.lock())
                connection->close();
        });
    };
    if (!m_registry.admit(id, connection->clientAddress(), close))
        return; // every connection in its scope is busy: this one is dropped
    // Only admitted connections count toward a burst.
    trimAfterBurst();
    // start runs on the connection's own executor, and the copied shared pointer keeps the
    // connection alive until then.
    boost::asio::post(connection->executor(), [connection] { connection->start(); });
}

void CheckService::Engine::requestReceived(
    const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request)
{
    // The method is tested before the path, so a POST to an unknown path gets 405, not 404.
    if (request.method != "GET") {
        HttpReply reply = HttpReply::text(405, u"Method not allowed."_qs);
        reply.headers << qMakePair(QByteArrayLiteral("Allow"), QByteArrayLiteral("GET"));
        answer(*connection, connection->requestNumber(), request, reply, u"-"_qs, u"method not allowed"_qs);
    } else if (QLatin1StringView(request.path) == checkServicePath) {
        answerCheck(connection, request);
    } else if (QLatin1StringView(request.path) == infoPagesPath) {
        answerInfoPage(connection, request);
    } else if (QLatin1StringView(request.path) == probePath) {
        answerProbe(connection, request);
    } else if (QLatin1StringView(request.path) == metricsPath) {
        answerMetrics(connection, request);
    } else {
        answer(*connection, connection->requestNumber(), request, notFound(), u"-"_qs, u"not found"_qs);
    }
}

void CheckService::Engine::requestRejected(HttpConnection &connection, int status)
{
    // Nothing of the request could be read, so method, path and subject are logged as "-".
    logRequest("-", "-", u"-"_qs, status, u"unreadable request"_qs, connection.elapsedMs(),
        m_settings.stampRequestLines);
}

void CheckService::Engine::idleChanged(HttpConnection &connection, bool idle)
{
    m_registry.setIdle(connection.id(), idle);
}

void CheckService::Engine::closed(HttpConnection &connection)
{
    // Each close counts toward a burst, just as each admission does.
    m_registry.remove(connection.id());
    trimAfterBurst();
}

void CheckService::Engine::trimAfterBurst()
{
    // Every handshake leaves freed buffers of tens of KB between the small objects of the
    // connections that stay, and the allocator keeps them for reuse: the resident size
    // would stay at its peak. After a burst of connections coming or going, the free pages
    // go back to the system.
    if (++m_connectionChurn < burstConnections || m_trimPending.exchange(true))
        return;
    // The timer is set from its own loop, since admit and closed may run on others.
    boost::asio::post(m_trimTimer.get_executor(), [this] {
        m_trimTimer.expires_after(trimDelay);
        m_trimTimer.async_wait([this](const boost::system::error_code &error) {
            if (error)
                return;
            m_connectionChurn = 0;
            ::malloc_trim(0);
            m_trimPending = false;
        });
    });
}

void CheckService::Engine::answerCheck(
    const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request)
{
    // A missing host reads as an empty string and goes through the same checks.
    const QString hostText = queryValue(request.query, "host").value_or(QString());
    const QString subject = u"host="_qs + quotedForLog(hostText);
    const auto target = targetFrom(hostText, m_settings.maximumHostTextLength);
    // A bad host is answered at once, with its reason, without taking a queue slot.
    if (const auto *reason = std::get_if<QLatin1StringView>(&target)) {
        deliverCheck(*connection, connection->requestNumber(), request, subject, reasonOutcome(*reason),
            checkAnswerReply);
        return;
    }
    runCheck(connection, request, subject, std::get<CheckTarget>(target), checkAnswerReply);
}

void CheckService::Engine::answerProbe(
    const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request)
{
    const QString targetText = queryValue(request.query, "target").value_or(QString());
    const QString subject = u"target="_qs + quotedForLog(targetText);
    const auto target = targetFrom(targetText, m_settings.maximumHostTextLength);
    if (const auto *reason = std::get_if<QLatin1StringView>(&target)) {
        // Not a failed probe but a wrong request: a scrape config at fault should show as such.
        deliverCheck(*connection, connection->requestNumber(), request, subject, reasonOutcome(*reason),
            [](const ProbeOutcome &outcome, ServiceMetrics::Duration) {
                // The lambda captures nothing, so it converts to the CheckReply function pointer.
                return HttpReply::text(400, outcome.answer + u" Ask for /probe?target=HOST[:PORT]."_qs);
            });
        return;
    }
    runCheck(connection, request, subject, std::get<CheckTarget>(target), probeReply);
}

void CheckService::Engine::runCheck(const std::shared_ptr<HttpConnection> &connection,
    const HttpRequest &request, const QString &subject, const CheckTarget &target, CheckReply reply)
{
    // The time limit runs from the request's arrival, through the wait for a slot.
    const quint64 number = connection->requestNumber();
    // The queue is keyed by the client's network from clientNetworkOf, not by its exact address.
    const QHostAddress client = clientNetworkOf(connection->clientAddress());
    auto pending = std::make_shared<PendingCheck>(connection->executor(), m_metrics);
    // The callback given to holdWork cancels the wait timer. When a probe exists, it also cancels
    // the probe and gives the slot back to the queue.
    connection->holdWork(pending, [this, pending, client] {
        pending->queueDeadline.cancel();
        if (pending->probe) {
            pending->probe->cancel();
            m_queue.release(client);
        }
    });
    std::weak_ptr<HttpConnection> weakConnection = connection;
    // The deadline is absolute: with a 10 s timeout, a request that arrived 3 s ago has 7 s left,
    // whether spent queuing or probing.
    pending->queueDeadline.expires_at(connection->requestArrival() + m_inspection->timeout);
    // If the slot arrives first, the wait is cancelled, reports an error and delivers nothing. If
    // the wait fires first, the timeout reason is delivered, and a later probe outcome finds the
    // request answered.
    pending->queueDeadline.async_wait(
        [this, weakConnection, number, request, subject, reply](const boost::system::error_code &error) {
            const auto connection = weakConnection.lock();
            if (!error && connection)
                deliverCheck(*connection, number, request, subject, reasonOutcome(timedOutMessage), reply);
        });
    // The callback holds weak pointers, so it does not keep a closed connection alive. startCheck
    // is posted to the connection's executor, where the timer and probe belong, whichever thread
    // grants the slot.
    m_queue.enqueue(client, pending,
        [this, weakConnection, weakPending = std::weak_ptr(pending), number, client, request, subject, target,
            reply, executor = connection->executor()] {
            boost::asio::post(executor, [=, this] {
                startCheck(weakConnection, weakPending, number, client, request, subject, target, reply);
            });
        });
}

void CheckService::Engine::startCheck(const std::weak_ptr<HttpConnection> &weakConnection,
    const std::weak_ptr<PendingCheck> &weakPending, quint64 requestNumber, const QHostAddress &client,
    const HttpRequest &request, const QString &subject, const CheckTarget &target, CheckReply reply)
{
    const auto connection = weakConnection.lock();
    const auto pending = weakPending.lock();
    if (!connection || !pending) {
        m_queue.release(client); // answered or gone while the slot was on its way
        return;
    }
    // Cancelled before probing so the timeout reason can no longer be sent. The probe gets the
    // same deadline, so queuing and probing share one limit.
    pending->queueDeadline.cancel();
    pending->probe = std::make_shared<CertificateProbe>(
        connection->executor(), target, m_inspection, connection->requestArrival() + m_inspection->timeout);
    pending->probe->start(
        [this, weakConnection, requestNumber, client, request, subject, reply](const ProbeOutcome &outcome) {
            // The slot goes back before delivery, and also when the connection is gone.
            m_queue.release(client);
            if (const auto connection = weakConnection.lock())
                deliverCheck(*connection, requestNumber, request, subject, outcome, reply);
        });
}

void CheckService::Engine::deliverCheck(HttpConnection &connection, quint64 requestNumber,
    const HttpRequest &request, const QString &subject, const ProbeOutcome &outcome, CheckReply reply)
{
    if (!connection.awaits(requestNumber))
        return; // answered already, by its time limit, or the client left
    const auto elapsed = HttpConnection::Clock::now() - connection.requestArrival();
    // Only answers actually delivered are counted, with the time since arrival; a stale outcome
    // leaves the metrics alone.
    m_metrics.checkAnswered(checkOutcomeOf(outcome), elapsed);
    answer(connection, requestNumber, request, reply(outcome, elapsed), subject, outcome.summary);
}

void CheckService::Engine::answerInfoPage(
    const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request)
{
    const quint64 number = connection->requestNumber();
    // A missing page parameter reads as an empty title and is looked up like any other.
    const QString title = queryValue(request.query, "page").value_or(QString());
    const QString subject = u"page="_qs + quotedForLog(title);
    const auto page = m_pages.page(title);
    if (!page) {
        answer(*connection, number, request, notFound(), subject, u"no such page"_qs);
        return;
    }
    HttpReply reply { 200, QByteArrayLiteral("text/html; charset=utf-8"), *page, {} };
    // The content security policy header is sent only with info pages.
    reply.headers << qMakePair(
        QByteArrayLiteral("Content-Security-Policy"), infoPageContentSecurityPolicy.toByteArray());
    answer(*connection, number, request, reply, subject, u"page"_qs);
}

void CheckService::Engine::answerMetrics(
    const std::shared_ptr<HttpConnection> &connection, const HttpRequest &request)
{
    // The gauges are read at reply time: open connections, checks in flight and checks waiting.
    const ServiceGauges gauges { m_registry.count(), m_queue.inFlight(), m_queue.waiting() };
    const HttpReply reply { 200, prometheusContentType, m_metrics.exposition(gauges), {} };
    answer(*connection, connection->requestNumber(), request, reply, u"-"_qs, u"metrics"_qs);
}

void CheckService::Engine::answer(HttpConnection &connection, quint64 requestNumber,
    const HttpRequest &request, const HttpReply &reply, const QString &subject, const QString &outcome)
{
    if (!connection.awaits(requestNumber))
        return; // answered already, by its time limit, or the client left
    // Only answers actually sent are logged.
    logRequest(request.method, request.path, subject, reply.status, outcome, connection.elapsedMs(),
        m_settings.stampRequestLines);
    connection.reply(requestNumber, reply);
}

CheckService::CheckService(const CheckServiceSettings &settings)
    : m_engine(std::make_unique<Engine>(settings))
{
}

CheckService::~CheckService() = default;

bool CheckService::listen(const QHostAddress &address, quint16 port)
{
    return m_engine->listen(address, port);
}

// The address and port are set only after listen succeeds; errorString keeps the message of the
// last failed listen.
QHostAddress CheckService::address() const
{
    return m_engine->m_address;
}

quint16 CheckService::port() const
{
    return m_engine->m_port;
}

QString CheckService::errorString() const
{
    return m_engine->m_error;
}

int CheckService::connectionCount() const
{
    return m_engine->m_registry.count();
}

int CheckService::inspectionsInFlight() const
{
    return m_engine->m_queue.inFlight();
}
