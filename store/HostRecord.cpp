/*
 * Converts host values between their C++ form and the values bound to or read from SQL. Dates are
 * UTC milliseconds, booleans are 0 or 1, and absent values are NULL. normalised() applies the same
 * rules in memory, so a record's values match what a later read of its row returns.
 */
#include <store/HostRecord.h>

#include <QSqlQuery>

namespace {

std::optional<QDateTime> dateFrom(const QVariant &column)
{
    if (column.isNull())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(column.toLongLong(), Qt::UTC);
}

std::optional<QDateTime> normalisedDate(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return std::nullopt;
    // The instant stays the same and only its time spec changes. For example, 12:00 at UTC+2
    // becomes 10:00 UTC, which is what dateFrom() returns after a round trip through the file.
    return date->toUTC();
}

// Qt binds a null QString as NULL: a text that is present is kept as a non-null string, so
// that an empty text is written as one and never turns into an absent value.
QString presentText(const QString &text)
{
    return text.isNull() ? QString(u""_qs) : text;
}

} // namespace

QVariant sqlText(const QString &text)
{
    return QVariant(presentText(text));
}

QVariant sqlDate(const std::optional<QDateTime> &date)
{
    // An invalid date binds as NULL, just as an absent one does. This is why normalisedDate() also
    // turns an invalid date into nullopt.
    if (!date || !date->isValid())
        return QVariant();
    return QVariant(date->toMSecsSinceEpoch());
}

HostValues HostValues::normalised() const
{
    HostValues values = *this;
    values.expiresOn = normalisedDate(expiresOn);
    values.hostName = presentText(hostName);
    values.issuedOn = normalisedDate(issuedOn);
    // An absent issuer stays absent and is written as NULL. A present issuer that is a null
    // QString becomes empty text.
    if (issuer)
        values.issuer = presentText(*issuer);
    values.lastChecked = normalisedDate(lastChecked);
    return values;
}

QVariant HostValues::sqlValue(HostColumn column) const
{
    switch (column) {
    case HostColumn::expiresOn:
        return sqlDate(expiresOn);
    case HostColumn::hostName:
        return sqlText(hostName);
    case HostColumn::isChecked:
        // Booleans bind as 64-bit 0 or 1. fromRow() reads any nonzero integer back as true.
        return QVariant(qint64(isChecked));
    case HostColumn::isMonitoring:
        return QVariant(qint64(isMonitoring));
    case HostColumn::isValidCertificate:
        return QVariant(qint64(isValidCertificate));
    case HostColumn::issuedOn:
        return sqlDate(issuedOn);
    case HostColumn::issuer:
        return issuer ? sqlText(*issuer) : QVariant();
    case HostColumn::lastChecked:
        return sqlDate(lastChecked);
    }
    // This is reached only for a value outside the enum, which binds as NULL.
    return QVariant();
}

HostValues HostValues::fromRow(const QSqlQuery &row)
{
    // The +1 skips the id in column 0. For example, hostName (enum value 1) reads column 2, so the
    // row must select the id followed by the columns in HostColumn order.
    const auto column = [&row](HostColumn column) { return row.value(int(column) + 1); };
    HostValues values;
    values.expiresOn = dateFrom(column(HostColumn::expiresOn));
    values.hostName = column(HostColumn::hostName).toString();
    values.isChecked = column(HostColumn::isChecked).toLongLong() != 0;
    values.isMonitoring = column(HostColumn::isMonitoring).toLongLong() != 0;
    values.isValidCertificate = column(HostColumn::isValidCertificate).toLongLong() != 0;
    values.issuedOn = dateFrom(column(HostColumn::issuedOn));
    const QVariant issuer = column(HostColumn::issuer);
    // A NULL issuer stays absent, while empty text comes back as a present, empty issuer.
    if (!issuer.isNull())
        values.issuer = issuer.toString();
    values.lastChecked = dateFrom(column(HostColumn::lastChecked));
    return values;
}
