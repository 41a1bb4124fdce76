#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The check service answers with a text whose fields are separated by "|||".
// Field texts are kept exactly as received: nothing is trimmed, converted or case-folded.

inline constexpr QLatin1StringView answerFieldSeparator { "|||" };

// The typed view of a complete answer: its first eight fields, in answer order.
struct CheckResult
{
    QString hostName;
    QString issuerText;
    QString issuedOnText;
    QString expiresOnText;
    QString daysLeftText;
    QString validFlag;
    QString trustedFlag;
    QString hostMatchFlag;

    friend bool operator==(const CheckResult &, const CheckResult &) = default;
};

enum class AnswerClass {
    NoCertificate, // one field (the empty answer too)
    Partial, // two fields
    Incomplete, // three to seven fields
    Complete, // eight or more fields
};

inline constexpr qsizetype completeAnswerFieldCount = 8;

// Shown in place of an empty host, issuer or issue date.
inline constexpr QLatin1StringView notAvailableText { "NOT AVAILABLE" };

// Bodies above this size are not answers the service would give; they are treated as unusable.
inline constexpr qsizetype maximumAnswerBytes = 1024 * 1024;

// Cuts the answer at every "|||", left to right, without overlaps. Always at least one field.
QStringList splitAnswer(const QString &answer);

qsizetype answerFieldCount(const QString &answer);
AnswerClass answerClassForFieldCount(qsizetype fieldCount);

// Fields 0 to 7 of a complete answer; nothing for fewer than eight fields.
std::optional<CheckResult> parseAnswer(const QString &answer);
std::optional<CheckResult> resultFromFields(const QStringList &fields);

// The answer text of an HTTP outcome: the UTF-8 body for status 200. Any other status, and
// a body that is not valid UTF-8 or larger than maximumAnswerBytes, is no answer but the
// service failing, and gives nothing.
std::optional<QString> answerTextFrom(int httpStatus, const QByteArray &body);

// Flags fail only on the one-character text "0"; anything else passes.
bool isFailingFlag(const QString &flag);
