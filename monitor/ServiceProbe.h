#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QString>

#include <functional>

class UrlSession;

inline constexpr QLatin1StringView serviceAnswersMessage { "The service answers." };
inline constexpr QLatin1StringView serviceStatusMessage { "The service answered with HTTP status %1." };
inline constexpr QLatin1StringView noServiceAnswerMessage { "No answer from the service: %1" };

struct ServiceProbeOutcome
{
    bool answers = false;
    // For the user: one of the three messages above.
    QString message;
};

// Asks the check service at a base URL whether it answers: one check request without a host,
// which the service answers at once without inspecting anything. Uses the session's trust
// and never touches the check state. `done` runs on the main thread unless `receiver` is
// gone by then.
void probeCheckService(UrlSession &session, const QString &baseUrl, QObject *receiver,
    std::function<void(const ServiceProbeOutcome &)> done);
