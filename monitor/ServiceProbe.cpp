/*
 * Sends one check request to the service and turns how it ends into a ServiceProbeOutcome: no
 * usable response, a status other than 200, or a 200 answer. The outcome is worked out in the
 * session's completion and then sent to the main thread. There it is logged and passed to `done`
 * if the receiver still exists.
 */
#include <monitor/ServiceProbe.h>

#include <core/ServiceRequests.h>
#include <monitor/MonitorLogging.h>
#include <platform/Dispatch.h>
#include <platform/UrlSession.h>

#include <QPointer>

namespace {

ServiceProbeOutcome outcomeOf(
    const std::optional<HttpResponse> &response, const std::optional<TaskError> &error)
{
    // An error wins even when a response also came back. Without an error the message says there
    // was no response.
    if (!response || error)
        return { false, QString(noServiceAnswerMessage).arg(error ? error->text : u"no response"_qs) };
    // Every status other than 200 counts as the service not answering, 204 and redirects included.
    if (response->statusCode != 200)
        return { false, QString(serviceStatusMessage).arg(response->statusCode) };
    return { true, serviceAnswersMessage };
}

} // namespace

void probeCheckService(UrlSession &session, const QString &baseUrl, QObject *receiver,
    std::function<void(const ServiceProbeOutcome &)> done)
{
    const QUrl url = checkRequestUrl(QString(), CheckKind::UserCheck, baseUrl);
    auto completion = [receiver = QPointer<QObject>(receiver), done = std::move(done), url](
                          std::optional<QByteArray>, std::optional<HttpResponse> response,
                          std::optional<TaskError> error) {
        const ServiceProbeOutcome outcome = outcomeOf(response, error);
        dispatchToMain([receiver, done, outcome, url] {
            qCInfo(lcMonitor).noquote() << "service probe of" << url.toString() << "-" << outcome.message;
            // The log line is written even when the receiver is gone; only `done` is skipped.
            if (receiver)
                done(outcome);
        });
    };
    session.dataTask(url, std::move(completion))->resume();
}
