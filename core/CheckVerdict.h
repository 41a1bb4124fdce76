#pragma once

#include <core/CheckAnswer.h>

#include <QDateTime>
#include <QString>

#include <optional>

enum class CheckVerdict { NoCertificate, Expired, Untrusted, HostMismatch, Valid };

// A colour as red, green, blue and alpha components between 0 and 1.
struct Rgba
{
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const Rgba &, const Rgba &) = default;
};

// What the result screen shows for a failing verdict.
struct VerdictPresentation
{
    QString title;
    QString message;
    std::optional<QString> expiryCaption; // replaces the expiry line's caption
    Rgba titleColor;
    QString iconName;
};

// The first failing check wins: expired, then untrusted, then issued for another host.
// Nothing for answers of two to seven fields, which have no verdict.
std::optional<CheckVerdict> classifyAnswer(const QStringList &fields);
CheckVerdict classifyResult(const CheckResult &result);

// Title, message, colour and icon of Expired, Untrusted and HostMismatch; nothing for the
// others (NoCertificate is reported on the home screen, Valid keeps the screen's own look).
std::optional<VerdictPresentation> presentVerdict(CheckVerdict verdict);

// Answer field 15: why the service did not trust the certificate, in plain words ("the
// host did not send its intermediate certificate"); empty when it is trusted. Services
// older than this field send none, and their untrusted answers keep the generic message.
inline constexpr qsizetype trustReasonField = 15;
// The reason the generic message already says.
inline constexpr QLatin1StringView selfSignedReason { "self-signed" };

// Field 15 of a complete answer; empty when the answer has none.
QString trustReason(const QStringList &fields);

// The presentation of the answer's verdict, as presentVerdict gives it, with the service's
// trust reason as the message of an untrusted verdict when the answer carries one.
std::optional<VerdictPresentation> presentAnswer(const QStringList &fields);

// "<expires on> (<days left> days)", both texts as the service wrote them; "day" for 1 and -1.
QString expiryLine(const QString &expiresOnText, const QString &daysLeftText);

inline constexpr qint64 expiringSoonSeconds = 604800; // seven days, counted in plain seconds

enum class ExpiryCategory { Expired, ExpiringSoon, Safe };

// Expired when strictly before now; expiring soon when strictly between now and now plus
// seven days; safe otherwise (so exactly now, and exactly seven days ahead, are safe).
ExpiryCategory expiryCategory(const QDateTime &expiresOn, const QDateTime &now);

// The monitoring list's colour rule: expired once now is later than the expiry, expiring soon
// while the expiry is earlier than now plus seven days, safe from then on. It differs from
// expiryCategory only at the instant of expiry itself, which counts as expiring soon here.
ExpiryCategory monitoringStatus(const QDateTime &expiresOn, const QDateTime &now);

// Status colours of the monitoring list.
Rgba expiryCategoryColor(ExpiryCategory category);
