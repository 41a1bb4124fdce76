/*
 * Splits the service's text answer into fields, counts and classes them, and types the first
 * eight. It also turns an HTTP status and body into answer text and reads the pass or fail flags.
 */
#include <core/CheckAnswer.h>

#include <QStringDecoder>

QStringList splitAnswer(const QString &answer)
{
    // QString::split matches left to right and resumes after each match, so "||||" gives
    // an empty field and "|", as the format requires.
    return answer.split(answerFieldSeparator, Qt::KeepEmptyParts);
}

qsizetype answerFieldCount(const QString &answer)
{
    // QString::count would also count overlapping separators.
    qsizetype fields = 1;
    // The search resumes after the whole separator, as split does; for "a||||b" it matches at 1,
    // then finds nothing from 4, giving two fields.
    for (qsizetype at = answer.indexOf(answerFieldSeparator); at >= 0;
         at = answer.indexOf(answerFieldSeparator, at + answerFieldSeparator.size()))
        ++fields;
    return fields;
}

AnswerClass answerClassForFieldCount(qsizetype fieldCount)
{
    // For example, an empty answer has one field, three fields are Incomplete, and eight or more
    // are Complete.
    if (fieldCount < 2)
        return AnswerClass::NoCertificate;
    if (fieldCount == 2)
        return AnswerClass::Partial;
    if (fieldCount < completeAnswerFieldCount)
        return AnswerClass::Incomplete;
    return AnswerClass::Complete;
}

std::optional<CheckResult> resultFromFields(const QStringList &fields)
{
    if (fields.size() < completeAnswerFieldCount)
        return std::nullopt;
    return CheckResult { fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6],
        fields[7] };
}

std::optional<CheckResult> parseAnswer(const QString &answer)
{
    return resultFromFields(splitAnswer(answer));
}

std::optional<QString> answerTextFrom(int httpStatus, const QByteArray &body)
{
    if (httpStatus != 200 || body.size() > maximumAnswerBytes)
        return std::nullopt;
    // Stateless starts each conversion fresh; a leading byte-order mark is converted into the
    // text, not dropped, so the text stays as received.
    auto toUtf16 = QStringDecoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = toUtf16(body);
    if (toUtf16.hasError())
        return std::nullopt;
    return text;
}

bool isFailingFlag(const QString &flag)
{
    // An empty flag, "0 " or "00" all pass.
    return flag == u"0";
}
