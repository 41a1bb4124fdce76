#include "CheckService.h"

#include "ServiceLogging.h"
#include "ServiceRequests.h"

#include <QDateTime>

namespace {

constexpr qsizetype maximumLoggedChars = 200;

// Texts from clients go to the log quoted, with control characters escaped and cut to a
// readable length, so that no request can forge or break log lines.
QString quotedForLog(const QString &text)
{
    QString quoted = u"\""_qs;
    for (const QChar c : text.left(maximumLoggedChars)) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\' + QString(c);
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            quoted += u"\\x%1"_qs.arg(uint(c.unicode()), 2, 16, QChar(u'0'));
        else
            quoted += c;
    }
    quoted += text.size() > maximumLoggedChars ? u"\"..."_qs : u"\""_qs;
    return quoted;
}

void logRequest(const QByteArray &method, const QByteArray &path, const QString &subject, int status,
    const QString &outcome, qint64 elapsedMs)
{
    const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    qCInfo(lcService).noquote() << time << quotedForLog(QString::fromLatin1(method + ' ' + path)) << subject
                                << status << outcome << u"%1 ms"_qs.arg(elapsedMs);
}

HttpReply notFound()
{
    return HttpReply::text(404, u"Not found."_qs);
}

} // namespace

CheckService::CheckService(const CheckServiceSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_queue(settings.inspection, settings.maximumInspectionsInFlight)
{
    m_server.setSslConfiguration(m_settings.serverTls);
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &CheckService::acceptConnections);
}

bool CheckService::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void CheckService::acceptConnections()
{
    while (m_server.hasPendingConnections() && m_connectionCount < m_settings.maximumConnections) {
        auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
        auto *connection = new HttpConnection(socket, m_settings.connection, this);
        ++m_connectionCount;
        connect(connection, &HttpConnection::requestReceived, this,
            [this, connection](const HttpRequest &request) { route(connection, request); });
        connect(connection, &HttpConnection::rejected, this, [connection](int status) {
            logRequest("-", "-", u"-"_qs, status, u"unreadable request"_qs, connection->elapsedMs());
        });
        connect(connection, &HttpConnection::closed, this, [this] {
            --m_connectionCount;
            m_server.resumeAccepting();
            acceptConnections();
        });
    }
    // At the limit, further clients wait in the listen backlog until a connection closes.
    if (m_connectionCount >= m_settings.maximumConnections)
        m_server.pauseAccepting();
}

void CheckService::route(HttpConnection *connection, const HttpRequest &request)
{
    if (request.method != "GET") {
        HttpReply reply = HttpReply::text(405, u"Method not allowed."_qs);
        reply.headers << qMakePair(QByteArrayLiteral("Allow"), QByteArrayLiteral("GET"));
        answer(connection, request, reply, u"-"_qs, u"method not allowed"_qs);
    } else if (QLatin1StringView(request.path) == checkServicePath) {
        answerCheck(connection, request);
    } else if (QLatin1StringView(request.path) == infoPagesPath) {
        answerInfoPage(connection, request);
    } else {
        answer(connection, request, notFound(), u"-"_qs, u"not found"_qs);
    }
}

void CheckService::answerCheck(HttpConnection *connection, const HttpRequest &request)
{
    const QString hostText = queryValue(request.query, "host").value_or(QString());
    const QString subject = u"host="_qs + quotedForLog(hostText);
    const auto oneField = [&](QLatin1StringView reason) {
        answer(connection, request, HttpReply::text(200, reason), subject, reason);
    };
    if (hostText.size() > m_settings.maximumHostTextLength) {
        oneField(hostTextTooLongMessage);
        return;
    }
    const auto target = checkTargetFrom(hostText);
    if (!target) {
        oneField(noHostMessage);
        return;
    }
    m_queue.inspect(*target, connection, [this, connection, request, subject](const ProbeOutcome &outcome) {
        answer(connection, request, HttpReply::text(200, outcome.answer), subject, outcome.summary);
    });
}

void CheckService::answerInfoPage(HttpConnection *connection, const HttpRequest &request)
{
    const QString title = queryValue(request.query, "page").value_or(QString());
    const QString subject = u"page="_qs + quotedForLog(title);
    const auto page = m_pages.page(title);
    if (!page) {
        answer(connection, request, notFound(), subject, u"no such page"_qs);
        return;
    }
    HttpReply reply { 200, QByteArrayLiteral("text/html; charset=utf-8"), *page, {} };
    reply.headers << qMakePair(
        QByteArrayLiteral("Content-Security-Policy"), infoPageContentSecurityPolicy.toByteArray());
    answer(connection, request, reply, subject, u"page"_qs);
}

void CheckService::answer(HttpConnection *connection, const HttpRequest &request, const HttpReply &reply,
    const QString &subject, const QString &outcome)
{
    logRequest(request.method, request.path, subject, reply.status, outcome, connection->elapsedMs());
    connection->reply(reply);
}
