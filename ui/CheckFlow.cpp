/*
 * Runs one host check the user asked for. check() shows the overlay, numbers the check, sends the
 * request and starts the answer timer. The answer, a failure and the timeout each pass through
 * hideLoadingBackground, which bumps the number so that later callbacks of the ended check are
 * ignored. An answer of two fields or more opens the result screen; anything else is emitted as
 * noCertificate or failed.
 */
#include <ui/CheckFlow.h>

#include <core/CheckAnswer.h>
#include <core/ServiceRequests.h>
#include <monitor/CheckExchange.h>
#include <platform/NavigationController.h> // for ScreenController's guarded navigation controller
#include <platform/ScreenController.h>
#include <ui/Segues.h>
#include <ui/UiLogging.h>

namespace {

QString failureMessage(CheckFailure failure)
{
    // Every failure other than a timeout or an unusable answer is reported as an unreachable
    // service. Cancelled never gets here, because fail returns first.
    switch (failure) {
    case CheckFailure::TimedOut:
        return serviceTimedOutMessage;
    case CheckFailure::UnusableAnswer:
        return serviceUnusableAnswerMessage;
    default:
        return serviceUnreachableMessage;
    }
}

} // namespace

CheckFlow::CheckFlow(
    ScreenController &screen, UrlSession &session, CheckState &state, const QString &serviceBaseUrl)
    : QObject(&screen)
    , m_screen(screen)
    , m_session(session)
    , m_state(state)
    , m_serviceBaseUrl(serviceBaseUrl)
    , m_overlay(screen)
{
    m_answerTimeout.setSingleShot(true);
    m_answerTimeout.setInterval(defaultAnswerTimeout);
    connect(&m_answerTimeout, &QTimer::timeout, this, [this] { fail(CheckFailure::TimedOut); });
    connect(&m_overlay, &LoadingOverlay::backdropTapped, this, &CheckFlow::hideLoadingBackground);
}

void CheckFlow::check(const QString &host, QObject *sender)
{
    m_sender = sender;
    m_overlay.show();
    // Both callbacks capture this number and act only while it is still current. A late answer
    // from an earlier or cancelled check is dropped.
    const quint64 checkNumber = ++m_checkNumber;
    m_task = sendCheckRequest(
        m_session, m_state, checkRequestUrl(host, CheckKind::UserCheck, m_serviceBaseUrl), this,
        [this, checkNumber](const QString &answer) {
            if (checkNumber == m_checkNumber)
                takeAnswer(answer);
        },
        [this, checkNumber](CheckFailure failure) {
            if (checkNumber == m_checkNumber)
                fail(failure);
        });
    // The timer runs from the moment of sending; when it expires it fails the check as TimedOut.
    m_answerTimeout.start();
}

void CheckFlow::hideLoadingBackground()
{
    // Bumping the number first makes any callback of the running task that still fires a no-op.
    ++m_checkNumber;
    m_answerTimeout.stop();
    // m_task is cleared as it is cancelled, so a second call finds no task.
    if (m_task)
        std::exchange(m_task, nullptr)->cancel();
    m_overlay.dismiss();
}

void CheckFlow::takeAnswer(const QString &answer)
{
    // The overlay, the timer and the task are all ended before the answer is judged, whichever way
    // it goes.
    hideLoadingBackground();
    if (answerFieldCount(answer) < 2) {
        Q_EMIT noCertificate(answer);
        return;
    }
    // The result screen shows this answer, whatever other requests store as the last one.
    m_screen.performSegue(goToResultSegue, m_sender,
        [&answer](ScreenController *result) { result->setProperty(answerProperty, answer); });
}

void CheckFlow::fail(CheckFailure failure)
{
    hideLoadingBackground();
    // A cancelled check ends silently, with nothing logged or emitted.
    if (failure == CheckFailure::Cancelled)
        return;
    const QString message = failureMessage(failure);
    qCInfo(lcUi) << "check ended without an answer:" << message;
    Q_EMIT failed(message);
}
