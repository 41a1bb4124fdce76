#pragma once

#include <platform/UrlSession.h>
#include <ui/LoadingOverlay.h>

#include <QLatin1StringView>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class ScreenController;
struct CheckState;
enum class CheckFailure;

inline constexpr QLatin1StringView serviceUnreachableMessage { "The check service cannot be reached." };
inline constexpr QLatin1StringView serviceTimedOutMessage { "The check service did not answer in time." };
inline constexpr QLatin1StringView serviceUnusableAnswerMessage {
    "The check service gave an unusable answer."
};

// One check of a host that the user asked for, on the screen where it was asked: the loading
// overlay covers the screen while the request runs; then an answer of two fields or more
// opens the result screen with that answer, and anything else is reported to the screen. A
// tap on the overlay's backdrop cancels the check at once and reports nothing.
class CheckFlow : public QObject
{
    Q_OBJECT

public:
    // How long the user waits at most for an answer before being told.
    static constexpr std::chrono::milliseconds defaultAnswerTimeout = std::chrono::seconds(30);

    // `serviceBaseUrl` is read at every check, so a service chosen in the settings is used
    // from the next check on; it must outlive the flow.
    CheckFlow(
        ScreenController &screen, UrlSession &session, CheckState &state, const QString &serviceBaseUrl);

    // `sender` becomes the sender of the result screen's segue. The host text goes into the
    // query encoded, so it cannot add parameters.
    void check(const QString &host, QObject *sender);
    // Cancels the running check, if any, and takes the overlay away; what the check still
    // hands on is dropped.
    void hideLoadingBackground();

    void setAnswerTimeout(std::chrono::milliseconds timeout) { m_answerTimeout.setInterval(timeout); }
    const LoadingOverlay &overlay() const { return m_overlay; }

Q_SIGNALS:
    // The answer has fewer than two fields; `reason` is its text, the service's word on why
    // there is no certificate (empty when the service gave none).
    void noCertificate(const QString &reason);
    // No answer came; `message` says why, in one line.
    void failed(const QString &message);

private:
    void takeAnswer(const QString &answer);
    void fail(CheckFailure failure);

    ScreenController &m_screen;
    UrlSession &m_session;
    CheckState &m_state;
    const QString &m_serviceBaseUrl;
    LoadingOverlay m_overlay;
    QTimer m_answerTimeout;
    DataTaskHandle m_task;
    QPointer<QObject> m_sender;
    // Tells the outcome of the running check from that of one already ended: a cancelled
    // or timed-out check may still hand on an answer that was on its way.
    quint64 m_checkNumber = 0;
};
