/*
 * Turns the detail fields that follow a complete answer into a CertificateDetails and back into
 * field texts or captioned rows. Only the two list fields are split or joined, on
 * detailListSeparator; the others pass through unchanged. detailFieldTexts and detailRows keep the
 * same seven positions as detailsFromFields reads.
 */
#include <core/CertificateDetails.h>

#include <core/CheckAnswer.h>

std::optional<CertificateDetails> detailsFromFields(const QStringList &fields)
{
    // Eight fields or fewer means the eight answer fields at most, so there are no details.
    if (fields.size() <= firstDetailField)
        return std::nullopt;
    // QStringList::value gives an empty string past the end, so ten fields fill only the first two
    // details and leave the other five empty.
    const auto field = [&fields](qsizetype position) { return fields.value(firstDetailField + position); };
    return CertificateDetails {
        splitDetailList(field(0)),
        field(1),
        field(2),
        field(3),
        field(4),
        field(5),
        splitDetailList(field(6)),
    };
}

QStringList detailFieldTexts(const CertificateDetails &details)
{
    // The inverse of detailsFromFields, except that empty list entries dropped on reading do not
    // come back.
    return { joinDetailList(details.subjectAltNames), details.keyType, details.signatureAlgorithm,
        details.serialNumber, details.sha256Fingerprint, details.tlsVersion,
        joinDetailList(details.chainSubjects) };
}

QStringList splitDetailList(const QString &field)
{
    return field.split(detailListSeparator, Qt::SkipEmptyParts);
}

QString joinDetailList(const QStringList &entries)
{
    return entries.join(detailListSeparator);
}

QList<std::pair<QString, QString>> detailRows(const CertificateDetails &details)
{
    const QStringList values = detailFieldTexts(details);
    const QLatin1StringView captions[] { subjectAltNamesCaption, keyTypeCaption, signatureAlgorithmCaption,
        serialNumberCaption, sha256FingerprintCaption, tlsVersionCaption, chainSubjectsCaption };
    QList<std::pair<QString, QString>> rows;
    // The captions array and detailFieldTexts must both hold detailFieldCount entries in the same
    // order, or captions and values pair wrongly.
    for (qsizetype at = 0; at < detailFieldCount; ++at)
        rows.append({ captions[at], values.at(at).isEmpty() ? QString(notAvailableText) : values.at(at) });
    return rows;
}
