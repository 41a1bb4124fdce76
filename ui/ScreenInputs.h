#pragma once

#include <QString>

class ExpiryReminders;
class SavedHostManager;
class UrlSession;
struct CheckState;

// What a screen needs to send a check of its own: the session, the state of the running check
// and the check service's address, which is read at every check so that a service chosen in
// the settings is used at once.
struct CheckRequests
{
    UrlSession &session;
    CheckState &checkState;
    const QString &serviceBaseUrl;
};

// The saved hosts and the reminders of the monitored ones, which change together.
struct SavedHosts
{
    SavedHostManager &manager;
    ExpiryReminders &reminders;
};
