#pragma once

#include <service/CertificateProbe.h>
#include <service/HttpConnection.h>
#include <service/TlsContexts.h>

#include <QHostAddress>
#include <QString>

#include <memory>

// Texts of the one-field answers the service gives before any inspection.
inline constexpr QLatin1StringView noHostMessage { "No host name found in the text." };
inline constexpr QLatin1StringView hostTextTooLongMessage { "Host text is too long." };

// Routes besides the app's own.
inline constexpr QLatin1StringView probePath { "/probe" };
inline constexpr QLatin1StringView metricsPath { "/metrics" };

struct CheckServiceSettings
{
    std::shared_ptr<TlsContext> serverTls;
    ProbeSettings inspection; // its resolver, when unset, is the system's
    ConnectionLimits connection;
    int maximumConnections = 1024;
    int maximumConnectionsPerClient = 128;
    int maximumInspectionsInFlight = 256;
    qsizetype maximumHostTextLength = 2048; // room for a whole pasted address
    int eventLoops = loopsPerMachine();
    bool stampRequestLines = true; // off where the log's reader dates every line itself
};

// The HTTPS server of the check service and the information pages:
//   GET /kestrave/app/checker.php?host=H[&action=auto]  -> 200, the answer for host H
//   GET /kestrave/app/app_info.php?page=P               -> 200 with the page, or 404
//   GET /probe?target=H[:PORT]   -> 200, the check of H in Prometheus's text format, or 400
//   GET /metrics                 -> 200, the service's own counters in Prometheus's text format
// Both check routes share the target rules, limits, queue and time limit. Any other path gets 404, any other
// method 405. Runs on event loops of its own, one per core, from listen() until it is destroyed; inspections
// are asynchronous, so requests are answered while they run. Logs one line per request.
class CheckService
{
public:
    explicit CheckService(const CheckServiceSettings &settings);
    ~CheckService();
    CheckService(const CheckService &) = delete;
    CheckService &operator=(const CheckService &) = delete;

    bool listen(const QHostAddress &address, quint16 port);
    QHostAddress address() const;
    quint16 port() const;
    QString errorString() const;

    int connectionCount() const;
    int inspectionsInFlight() const;

private:
    class Engine;
    std::unique_ptr<Engine> m_engine;
};
