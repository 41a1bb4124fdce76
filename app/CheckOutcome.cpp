/*
 * Turns one check service answer into what the command line shows: a text card, an optional block
 * of certificate details, a JSON object and an exit code. The answer is split into fields once, in
 * the constructor. Every other method reads those fields through the core helpers that classify
 * them, build a complete result, parse the details or give the result screen's title and message.
 * Text taken from the answer is escaped before it reaches the terminal, and combinedExitCode folds
 * several outcomes into one code.
 */
#include <app/CheckOutcome.h>

#include <app/TerminalStyle.h>
#include <core/CheckAnswer.h>

#include <QJsonArray>

#include <algorithm>

namespace {

QString cardLine(const QString &caption, const QString &value)
{
    // Pads the caption with blanks to cardCaptionWidth so the values line up; a longer caption is
    // not cut, only left unpadded. Example: "HOST" gets eight blanks, then the value and a
    // newline.
    return caption.leftJustified(cardCaptionWidth) + value + u'\n';
}

QString valueOrNotAvailable(const QStringList &fields, qsizetype index)
{
    // value() gives an empty string for an index past the end, so a missing field and an empty
    // field both show as notAvailableText.
    const QString value = fields.value(index);
    return value.isEmpty() ? QString(notAvailableText) : escapedForTerminal(value);
}

QString detailLines(const QString &caption, const QString &value)
{
    const QString indent(detailCaptionWidth, u' ');
    QStringList lines;
    for (const QString &line : value.split(detailListSeparator))
        lines << escapedForTerminal(line);
    // The first list entry follows the padded caption; each later entry starts on its own line
    // after detailCaptionWidth blanks, so it sits under the first. Example: a value holding two
    // entries gives the caption line plus one indented line.
    return caption.leftJustified(detailCaptionWidth) + lines.join(u'\n' + indent) + u'\n';
}

QJsonObject detailsJson(const CertificateDetails &details)
{
    return {
        { u"subjectAltNames"_qs, QJsonArray::fromStringList(details.subjectAltNames) },
        { u"keyType"_qs, details.keyType },
        { u"signatureAlgorithm"_qs, details.signatureAlgorithm },
        { u"serialNumber"_qs, details.serialNumber },
        { u"sha256Fingerprint"_qs, details.sha256Fingerprint },
        { u"tlsVersion"_qs, details.tlsVersion },
        { u"chainSubjects"_qs, QJsonArray::fromStringList(details.chainSubjects) },
    };
}

QString verdictName(CheckVerdict verdict)
{
    switch (verdict) {
    case CheckVerdict::NoCertificate:
        return u"noCertificate"_qs;
    case CheckVerdict::Expired:
        return u"expired"_qs;
    case CheckVerdict::Untrusted:
        return u"untrusted"_qs;
    case CheckVerdict::HostMismatch:
        return u"hostMismatch"_qs;
    case CheckVerdict::Valid:
        return u"valid"_qs;
    }
    // Reached only for a value outside the listed enumerators, which then gets an empty status
    // name.
    return {};
}

} // namespace

// m_fields relies on m_answer being declared before it, so the answer is already set when it is
// split. No answer gives an empty field list, from which the other methods find no result and no
// details.
CheckOutcome::CheckOutcome(QString requestedHost, std::optional<QString> answer)
    : m_requestedHost(std::move(requestedHost))
    , m_answer(std::move(answer))
    , m_fields(m_answer ? splitAnswer(*m_answer) : QStringList())
{
}

std::optional<CheckVerdict> CheckOutcome::verdict() const
{
    if (!m_answer)
        return std::nullopt;
    return classifyAnswer(m_fields);
}

std::optional<CheckResult> CheckOutcome::completeResult() const
{
    return resultFromFields(m_fields);
}

std::optional<CertificateDetails> CheckOutcome::details() const
{
    return detailsFromFields(m_fields);
}

ExitCode CheckOutcome::exitCode() const
{
    const auto found = verdict();
    // No answer and an incomplete answer both count as no certificate (2); any verdict other than
    // valid and no certificate counts as failing (1).
    if (!found || *found == CheckVerdict::NoCertificate)
        return ExitNoCertificate;
    return *found == CheckVerdict::Valid ? ExitValid : ExitFailingCertificate;
}

QString CheckOutcome::status() const
{
    if (!m_answer)
        return u"noAnswer"_qs;
    const auto found = verdict();
    return found ? verdictName(*found) : u"incomplete"_qs;
}

QString CheckOutcome::cardText(const TerminalStyle &style) const
{
    // An unanswered host gets no card; the command reports it as an error line instead.
    if (!m_answer)
        return {};
    const auto found = verdict();
    if (found == CheckVerdict::NoCertificate) {
        QString card = cardLine(hostCaption, escapedForTerminal(m_requestedHost)) + noCertificateText + u'\n';
        if (const auto reason = serviceReason())
            card += escapedForTerminal(*reason) + u'\n';
        return card;
    }

    // As on the result screen: host, issuer and issue date from three fields on, the expiry
    // line and the verdict only for a complete answer.
    QString card;
    // Answers of fewer than three fields show only the host as it was asked, not as the service
    // named it.
    if (m_fields.size() >= 3) {
        card += cardLine(hostCaption, style.bold(valueOrNotAvailable(m_fields, 0)));
        card += cardLine(issuerCaption, valueOrNotAvailable(m_fields, 1));
        card += cardLine(issuedOnCaption, valueOrNotAvailable(m_fields, 2));
    } else {
        card += cardLine(hostCaption, escapedForTerminal(m_requestedHost));
    }
    const auto result = completeResult();
    // Without a complete result the card stops after the host lines, with no expiry line and no
    // verdict.
    if (!result)
        return card;
    const auto presentation = presentAnswer(m_fields);
    // The presentation's own expiry caption wins when it has one; otherwise the card uses EXPIRES
    // ON.
    const QString caption = presentation && presentation->expiryCaption ? *presentation->expiryCaption
                                                                        : QString(expiresOnCaption);
    card += cardLine(caption, escapedForTerminal(expiryLine(result->expiresOnText, result->daysLeftText)));
    if (presentation) {
        card += style.coloured(style.bold(presentation->title), presentation->titleColor) + u'\n';
        card += escapedForTerminal(presentation->message) + u'\n';
    }
    return card;
}

QString CheckOutcome::detailsText(const TerminalStyle &style) const
{
    if (!completeResult())
        return {};
    QString text = style.bold(detailsHeading) + u'\n';
    const auto found = details();
    if (!found)
        return text + noDetailsText + u'\n';
    for (const auto &[caption, value] : detailRows(*found))
        text += detailLines(caption, value);
    return text;
}

QJsonObject CheckOutcome::toJson() const
{
    // host and status are always present; every other key appears only when the answer supplies
    // it, so a reader of the JSON must treat each one as optional.
    QJsonObject object { { u"host"_qs, m_requestedHost }, { u"status"_qs, status() } };
    if (!m_answer)
        return object;
    object.insert(u"answerFields"_qs, QJsonArray::fromStringList(m_fields));
    if (const auto reason = serviceReason())
        object.insert(u"reason"_qs, *reason);
    if (const auto result = completeResult()) {
        object.insert(u"hostName"_qs, result->hostName);
        object.insert(u"issuer"_qs, result->issuerText);
        object.insert(u"issuedOn"_qs, result->issuedOnText);
        object.insert(u"expiresOn"_qs, result->expiresOnText);
        object.insert(u"daysLeft"_qs, result->daysLeftText);
        object.insert(u"expiryLine"_qs, expiryLine(result->expiresOnText, result->daysLeftText));
    }
    if (const auto found = details())
        object.insert(u"details"_qs, detailsJson(*found));
    if (const auto presentation = presentAnswer(m_fields)) {
        object.insert(u"title"_qs, presentation->title);
        object.insert(u"message"_qs, presentation->message);
    }
    if (const QString reason = trustReason(m_fields); !reason.isEmpty())
        object.insert(u"trustReason"_qs, reason);
    return object;
}

std::optional<QString> CheckOutcome::serviceReason() const
{
    // Exactly one non-empty field counts as a reason; a single empty field and any longer answer
    // give none.
    if (m_fields.size() != 1 || m_fields.constFirst().isEmpty())
        return std::nullopt;
    return m_fields.constFirst();
}

ExitCode combinedExitCode(const QList<CheckOutcome> &outcomes)
{
    ExitCode worst = ExitValid;
    // Keeps the highest numeric code, which matches the ranking because no certificate is 2,
    // failing is 1 and valid is 0. An empty list gives ExitValid.
    for (const CheckOutcome &outcome : outcomes)
        worst = std::max(worst, outcome.exitCode());
    return worst;
}
