#pragma once

#include "CertificateProbe.h"
#include "HttpConnection.h"
#include "InfoPages.h"
#include "ProbeQueue.h"

#include <QObject>
#include <QSslServer>

// Texts of the one-field answers the service gives before any inspection.
inline constexpr QLatin1StringView noHostMessage { "No host name found in the text." };
inline constexpr QLatin1StringView hostTextTooLongMessage { "Host text is too long." };

struct CheckServiceSettings
{
    QSslConfiguration serverTls;
    ProbeSettings inspection;
    ConnectionLimits connection;
    int maximumConnections = 512;
    int maximumInspectionsInFlight = 128;
    qsizetype maximumHostTextLength = 2048; // room for a whole pasted address
};

// The HTTPS server of the check service and the information pages:
//   GET /kestrave/app/checker.php?host=H[&action=auto]  -> 200, the answer for host H
//   GET /kestrave/app/app_info.php?page=P               -> 200 with the page, or 404
// Any other path gets 404, any other method 405. Everything runs on the thread of the
// event loop; inspections are asynchronous, so requests are answered while they run.
// Logs one line per request.
class CheckService : public QObject
{
    Q_OBJECT

public:
    explicit CheckService(const CheckServiceSettings &settings, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    QHostAddress address() const { return m_server.serverAddress(); }
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

    int connectionCount() const { return m_connectionCount; }
    int inspectionsInFlight() const { return m_queue.inFlight(); }

private:
    void acceptConnections();
    void route(HttpConnection *connection, const HttpRequest &request);
    void answerCheck(HttpConnection *connection, const HttpRequest &request);
    void answerInfoPage(HttpConnection *connection, const HttpRequest &request);
    void answer(HttpConnection *connection, const HttpRequest &request, const HttpReply &reply,
        const QString &subject, const QString &outcome);

    const CheckServiceSettings m_settings;
    QSslServer m_server;
    ProbeQueue m_queue;
    const InfoPages m_pages;
    int m_connectionCount = 0;
};
