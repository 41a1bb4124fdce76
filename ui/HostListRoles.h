#pragma once

#include <Qt>

// Roles of the history's and the monitoring list's models beyond Qt's own. Qt::DisplayRole
// is the host name in both.
namespace HostListRole {
enum : int {
    // bool: the host is also in the monitoring list (the history's eye).
    Monitored = Qt::UserRole,
    // QString: how long ago the host was last checked ("5 minutes ago").
    CheckedTime,
    // QString: the certificate's issuer.
    Issuer,
    // QString: "Issued:  " and the issue date.
    IssuedOn,
    // QString: "Expires: " and the expiry date.
    ExpiresOn,
    // QString: the days left, "999+" from 1000 days, "EXPIRED" once expired; empty without
    // an expiry.
    DaysBadge,
    // QString: the caption beside the badge, "days left" or "day left"; empty without an
    // expiry.
    DaysCaption,
    // int, an ExpiryCategory; no value without an expiry.
    ExpiryStatus,
    // QString: for a host whose latest re-check gave no certificate, "No answer since " and
    // how long ago the first such re-check was; empty while the host answers.
    NoAnswerSince,
    // QString: the check service's reason for that host's latest re-check without a
    // certificate ("Connection refused by the host."); empty while the host answers.
    NoAnswerReason,
};
} // namespace HostListRole
