/*
 * Decides a verdict from an answer's fields and builds what the result screen shows for it. It
 * also formats the expiry line, sorts expiry instants into three categories, and gives each
 * category a colour. presentAnswer runs classifyAnswer, then presentVerdict, then swaps in the
 * service's trust reason for untrusted answers.
 */
#include <core/CheckVerdict.h>

#include <core/CountText.h>

std::optional<CheckVerdict> classifyAnswer(const QStringList &fields)
{
    // Checked before the complete-answer test, so a one-field answer, the empty one included, gets
    // a verdict instead of nothing.
    if (answerClassForFieldCount(fields.size()) == AnswerClass::NoCertificate)
        return CheckVerdict::NoCertificate;
    const auto result = resultFromFields(fields);
    // Two to seven fields reach here and give nothing.
    if (!result)
        return std::nullopt;
    return classifyResult(*result);
}

CheckVerdict classifyResult(const CheckResult &result)
{
    // The order decides which failure wins: an answer failing both validity and trust reads as
    // Expired.
    if (isFailingFlag(result.validFlag))
        return CheckVerdict::Expired;
    if (isFailingFlag(result.trustedFlag))
        return CheckVerdict::Untrusted;
    if (isFailingFlag(result.hostMatchFlag))
        return CheckVerdict::HostMismatch;
    return CheckVerdict::Valid;
}

std::optional<VerdictPresentation> presentVerdict(CheckVerdict verdict)
{
    static constexpr Rgba failingTitleColor { 0.75, 0.2, 0.2, 1.0 };
    // Built on each call; the three failing verdicts share this icon and colour.
    const QString invalidIcon = QStringLiteral("Invalid Icon");

    switch (verdict) {
    case CheckVerdict::Expired:
        return VerdictPresentation { QStringLiteral("Expired Certificate"),
            QStringLiteral("The certificate has expired."), QStringLiteral("EXPIRED ON"), failingTitleColor,
            invalidIcon };
    case CheckVerdict::Untrusted:
        return VerdictPresentation { QStringLiteral("Untrusted Certificate"),
            QStringLiteral("This certificate looks self-signed."), std::nullopt, failingTitleColor,
            invalidIcon };
    case CheckVerdict::HostMismatch:
        return VerdictPresentation { QStringLiteral("Insecure Certificate"),
            QStringLiteral("Installed certificate is not for this host."), std::nullopt, failingTitleColor,
            invalidIcon };
    case CheckVerdict::NoCertificate:
    // Both fall through to the nothing below.
    case CheckVerdict::Valid:
        break;
    }
    return std::nullopt;
}

QString trustReason(const QStringList &fields)
{
    // An answer of eight to fifteen fields passes this test, and value then gives an empty string,
    // as for a trusted certificate.
    if (fields.size() < completeAnswerFieldCount)
        return {};
    return fields.value(trustReasonField);
}

std::optional<VerdictPresentation> presentAnswer(const QStringList &fields)
{
    const std::optional<CheckVerdict> verdict = classifyAnswer(fields);
    if (!verdict)
        return std::nullopt;
    std::optional<VerdictPresentation> presentation = presentVerdict(*verdict);
    const QString reason = trustReason(fields);
    // The generic message stays when the reason is empty or is just "self-signed", which that
    // message already says.
    if (*verdict != CheckVerdict::Untrusted || reason.isEmpty() || reason == selfSignedReason)
        return presentation;
    // A sentence of its own under the title: capitalised, with its full stop.
    presentation->message = reason.left(1).toUpper() + reason.mid(1);
    if (!presentation->message.endsWith(u'.'))
        presentation->message += u'.';
    return presentation;
}

QString expiryLine(const QString &expiresOnText, const QString &daysLeftText)
{
    // Texts "X" and "1" give "X (1 day)"; "2" gives "X (2 days)".
    return expiresOnText + u" ("_qs + daysLeftText
        + (takesSingular(daysLeftText) ? u" day)"_qs : u" days)"_qs);
}

ExpiryCategory expiryCategory(const QDateTime &expiresOn, const QDateTime &now)
{
    if (expiresOn < now)
        return ExpiryCategory::Expired;
    // An expiry equal to now fails both tests and falls to Safe.
    if (expiresOn > now && expiresOn < now.addSecs(expiringSoonSeconds))
        return ExpiryCategory::ExpiringSoon;
    return ExpiryCategory::Safe;
}

ExpiryCategory monitoringStatus(const QDateTime &expiresOn, const QDateTime &now)
{
    if (now > expiresOn)
        return ExpiryCategory::Expired;
    // An expiry equal to now is not later than now, so it lands here as ExpiringSoon.
    if (expiresOn < now.addSecs(expiringSoonSeconds))
        return ExpiryCategory::ExpiringSoon;
    return ExpiryCategory::Safe;
}

Rgba expiryCategoryColor(ExpiryCategory category)
{
    switch (category) {
    case ExpiryCategory::Expired:
        return { 0.84, 0.23, 0.28, 1.0 };
    case ExpiryCategory::ExpiringSoon:
        return { 0.99, 0.65, 0.0, 1.0 };
    case ExpiryCategory::Safe:
        // Safe takes the colour after the switch.
        break;
    }
    return { 0.0, 0.6, 0.4, 1.0 };
}
