#pragma once

#include <core/CertificateDetails.h>
#include <core/CheckAnswer.h>
#include <core/CheckVerdict.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class TerminalStyle;

// Exit codes of the command line, for scripts.
enum ExitCode : int {
    ExitValid = 0,
    ExitFailingCertificate = 1,
    ExitNoCertificate = 2, // no certificate, an incomplete answer, or no answer at all
    ExitStoreUnavailable = 3, // the store is locked by another process or cannot be used
    ExitHostsWithoutCertificate = 4, // a re-check: some monitored hosts gave no certificate
    ExitUsage = 64, // bad arguments (as sysexits' EX_USAGE)
    ExitBadInput = 65, // an input file that cannot be read or holds bad lines (as EX_DATAERR)
};

inline constexpr QLatin1StringView noCertificateText { "No certificate found for this host." };
inline constexpr QLatin1StringView hostCaption { "HOST" };
inline constexpr QLatin1StringView issuerCaption { "ISSUER" };
inline constexpr QLatin1StringView issuedOnCaption { "ISSUED ON" };
inline constexpr QLatin1StringView expiresOnCaption { "EXPIRES ON" };
// Captions are padded to this width, one blank past the longest.
inline constexpr qsizetype cardCaptionWidth = 12;
inline constexpr QLatin1StringView detailsHeading { "DETAILS" };
inline constexpr QLatin1StringView noDetailsText { "The check service sent no details." };
// Detail captions are longer: padded to two blanks past the longest.
inline constexpr qsizetype detailCaptionWidth = 19;

// What one check of a host came to: the answer text the service gave, or none when no
// answer arrived (dead service, time-out).
class CheckOutcome
{
public:
    CheckOutcome(QString requestedHost, std::optional<QString> answer);

    const QString &requestedHost() const { return m_requestedHost; }
    bool isAnswered() const { return m_answer.has_value(); }
    // Nothing for answers that carry no verdict (two to seven fields) and for no answer.
    std::optional<CheckVerdict> verdict() const;
    // A complete answer is what the result screen records.
    std::optional<CheckResult> completeResult() const;
    ExitCode exitCode() const;
    // A one-field answer is the service's reason for having no certificate ("Connection
    // refused by the host."); nothing for an empty answer and for every other answer.
    std::optional<QString> serviceReason() const;

    // The details after the eighth field of a complete answer.
    std::optional<CertificateDetails> details() const;

    QString cardText(const TerminalStyle &style) const;
    // The details under a heading, one entry of a list a line; for a complete answer
    // without details a line that says so; nothing for other answers.
    QString detailsText(const TerminalStyle &style) const;
    QJsonObject toJson() const;

private:
    QString status() const;

    QString m_requestedHost;
    std::optional<QString> m_answer;
    QStringList m_fields;
};

// The worst code of several checks: no certificate over failing over valid.
ExitCode combinedExitCode(const QList<CheckOutcome> &outcomes);
