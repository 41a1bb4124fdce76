/*
 * Runs a re-check for a tapped row. recheckHost remembers the sender, shows the overlay and sends
 * a user check. The reply lands in showResult, which first cancels the task and removes the
 * overlay, then opens the result screen only for an answer of two or more fields.
 */
#include "HostRecheckOnTap.h"

#include "CheckAnswer.h"
#include "CheckExchange.h"
#include "NavigationController.h" // for ScreenController's guarded navigation controller
#include "ScreenController.h"
#include "Segues.h"

HostRecheckOnTap::HostRecheckOnTap(
    ScreenController &screen, UrlSession &session, CheckState &state, QString serviceBaseUrl)
    : QObject(&screen)
    , m_screen(screen)
    , m_session(session)
    , m_state(state)
    , m_serviceBaseUrl(std::move(serviceBaseUrl))
    , m_overlay(screen)
{
    // A backdrop tap ends the check the same way a finished one does.
    connect(&m_overlay, &LoadingOverlay::backdropTapped, this, &HostRecheckOnTap::hideLoadingBackground);
}

void HostRecheckOnTap::recheckHost(const QString &host, QObject *sender)
{
    m_sender = sender;
    m_overlay.show();
    sendCheckRequest(m_session, m_state, checkRequestUrl(host, CheckKind::UserCheck, m_serviceBaseUrl), this,
        [this](const QString &) { showResult(); });
}

void HostRecheckOnTap::hideLoadingBackground()
{
    m_state.cancelCurrentTask();
    m_overlay.dismiss();
}

void HostRecheckOnTap::showResult()
{
    hideLoadingBackground();
    if (answerFieldCount(m_state.currentAnswer) >= 2)
        m_screen.performSegue(goToResultSegue, m_sender);
}
