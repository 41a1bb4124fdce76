#pragma once

#include "LoadingOverlay.h"
#include "ServiceRequests.h"

#include <QObject>
#include <QPointer>

class ScreenController;
class UrlSession;
struct CheckState;

// What a list screen does when a row is tapped: checks the row's host again under the
// loading overlay and, when the answer names at least a host and an issuer, opens the result
// screen with the row's cell as sender. A shorter answer only dismisses the overlay: the list
// has no label for a message. An answer without body data leaves the overlay up until its
// backdrop is tapped, which cancels the check.
class HostRecheckOnTap : public QObject
{
    Q_OBJECT

public:
    HostRecheckOnTap(ScreenController &screen, UrlSession &session, CheckState &state,
        QString serviceBaseUrl = checkServiceBaseUrl());

    // The host text goes into the query encoded, so a stored name cannot add parameters.
    void recheckHost(const QString &host, QObject *sender);
    // Cancels the current task and takes the overlay away.
    void hideLoadingBackground();

    const LoadingOverlay &overlay() const { return m_overlay; }

private:
    void showResult();

    ScreenController &m_screen;
    UrlSession &m_session;
    CheckState &m_state;
    QString m_serviceBaseUrl;
    LoadingOverlay m_overlay;
    QPointer<QObject> m_sender;
};
