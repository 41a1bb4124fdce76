// Feeds arbitrary bytes through everything that reads a check-service answer.
#include <core/CertificateDetails.h>
#include <core/CheckAnswer.h>
#include <core/CheckVerdict.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    // A refused answer becomes the empty text, so every input still reaches the checks below.
    const QString answer = answerTextFrom(200, body).value_or(QString());
    const QStringList fields = splitAnswer(answer);
    // Splitting must give as many fields as answerFieldCount reports, and joining them must
    // rebuild the answer exactly.
    if (fields.isEmpty() || fields.size() != answerFieldCount(answer))
        __builtin_trap();
    if (fields.join(answerFieldSeparator) != answer)
        __builtin_trap();
    const auto result = parseAnswer(answer);
    // parseAnswer succeeds exactly when the field count classes as Complete.
    if (result.has_value() != (answerClassForFieldCount(fields.size()) == AnswerClass::Complete))
        __builtin_trap();
    if (const auto verdict = classifyAnswer(fields))
        (void)presentVerdict(*verdict);
    if (result)
        (void)expiryLine(result->expiresOnText, result->daysLeftText);
    const auto details = detailsFromFields(fields);
    // Details exist exactly when there are fields past firstDetailField.
    if (details.has_value() != (fields.size() > firstDetailField))
        __builtin_trap();
    if (details)
        (void)detailRows(*details);
    return 0;
}
