/*
 * Exports hosts as JSON or CSV and reads such files back into HostValues, reporting every problem
 * it finds. Export builds each host's values with valuesOf. On import, both readers turn each
 * record into a list of Value in `columns` order, and ImportCollector passes that list to
 * RecordReader, which checks the name, dates and flags. The collector then rejects a second record
 * for the same canonical host name. The answering columns are written but not read back. Import
 * stops early on malformed syntax, a repeated JSON key or a bad CSV header; otherwise it keeps the
 * good records and collects a problem for each bad one.
 */
#include <app/HostTransfer.h>

#include <app/Csv.h>
#include <app/HostList.h>
#include <core/HostIdentity.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <array>

namespace {

// Text is required. An empty CSV field of an OptionalText column stays an empty text, a Date is
// ISO 8601 with a zone, and a Flag is true or false.
enum class Kind { Text, OptionalText, Date, Flag };

struct Column
{
    QLatin1StringView name;
    Kind kind;
};

// The order here is relied on by index: valuesOf writes the values in this order, and
// RecordReader::read reads positions 0 to 7 as these columns.
constexpr std::array columns {
    Column { QLatin1StringView("host_name"), Kind::Text },
    Column { QLatin1StringView("issuer"), Kind::OptionalText },
    Column { QLatin1StringView("issued_on"), Kind::Date },
    Column { QLatin1StringView("expires_on"), Kind::Date },
    Column { QLatin1StringView("last_checked"), Kind::Date },
    Column { QLatin1StringView("is_checked"), Kind::Flag },
    Column { QLatin1StringView("is_monitoring"), Kind::Flag },
    Column { QLatin1StringView("is_valid_certificate"), Kind::Flag },
};

// Written after the columns, and accepted but not taken by an import.
constexpr std::array answeringColumns {
    Column { QLatin1StringView("answering"), Kind::Flag },
    Column { QLatin1StringView("unanswered_since"), Kind::Date },
    Column { QLatin1StringView("last_error"), Kind::OptionalText },
};

QStringList columnNames()
{
    QStringList names;
    for (const Column &column : columns)
        names << column.name;
    return names;
}

QStringList exportedColumnNames()
{
    QStringList names = columnNames();
    for (const Column &column : answeringColumns)
        names << column.name;
    return names;
}

// A value as the two formats share it: a text, or absent.
using Value = std::optional<QString>;

QString dateText(const QDateTime &date)
{
    // For example, 2027-03-01T12:00:00.000Z. The explicit zone is what lets readDate accept the
    // value when it is imported again.
    return date.toUTC().toString(Qt::ISODateWithMs);
}

QString flagText(bool flag)
{
    return flag ? u"true"_qs : u"false"_qs;
}

Value dateValue(const std::optional<QDateTime> &value)
{
    return value ? Value(dateText(*value)) : std::nullopt;
}

// The values of columns and then answeringColumns.
QList<Value> valuesOf(const CheckedHost &host, const QHash<QString, LatestCheck> &unanswered)
{
    // Eight values in column order. The three answering values follow and are true, absent, absent
    // when the host is not in the unanswered map.
    QList<Value> values { host.hostName(), host.issuer(), dateValue(host.issuedOn()),
        dateValue(host.expiresOn()), dateValue(host.lastChecked()), flagText(host.isChecked()),
        flagText(host.isMonitoring()), flagText(host.isValidCertificate()) };
    const auto found = unanswered.constFind(host.hostName());
    if (found == unanswered.cend())
        values << flagText(true) << Value() << Value();
    else
        values << flagText(false) << dateValue(found->unansweredSince) << Value(found->lastError);
    return values;
}

QString exportedJson(const QList<CheckedHost> &hosts, const QHash<QString, LatestCheck> &unanswered)
{
    // The answering columns are appended so that names line up with the eleven values from
    // valuesOf.
    QList<Column> allColumns(columns.cbegin(), columns.cend());
    allColumns.append(QList<Column>(answeringColumns.cbegin(), answeringColumns.cend()));
    QJsonArray array;
    for (const CheckedHost &host : hosts) {
        const QList<Value> values = valuesOf(host, unanswered);
        QJsonObject object;
        for (qsizetype i = 0; i < allColumns.size(); ++i) {
            // Absent values become null. Flags become JSON booleans by comparing their text with
            // "true", and all other values stay strings.
            if (!values[i])
                object.insert(allColumns[i].name, QJsonValue());
            else if (allColumns[i].kind == Kind::Flag)
                object.insert(allColumns[i].name, *values[i] == u"true");
            else
                object.insert(allColumns[i].name, *values[i]);
        }
        array.append(object);
    }
    return QString::fromUtf8(QJsonDocument(array).toJson());
}

QString exportedCsv(const QList<CheckedHost> &hosts, const QHash<QString, LatestCheck> &unanswered)
{
    // The header row uses plain column names; only the data fields pass through
    // spreadsheetSafeField.
    QString text = csvRecord(exportedColumnNames());
    for (const CheckedHost &host : hosts) {
        QStringList fields;
        for (const Value &value : valuesOf(host, unanswered))
            fields << spreadsheetSafeField(value.value_or(QString()));
        text += csvRecord(fields);
    }
    return text;
}

// Reads one record's values, in column order, into host values; the first problem found.
class RecordReader
{
public:
    std::optional<QString> read(const QList<Value> &values, HostValues &host)
    {
        // Expects at least the eight values of `columns`, in that order. The host name is stored
        // in its canonical form, so duplicates are found across spellings.
        const QString hostText = values[0].value_or(QString());
        if (const auto problem = hostNameProblem(hostText))
            return problem;
        host.hostName = *canonicalHostIdentity(hostText);
        host.issuer = values[1];
        for (const auto &[index, date] : { std::pair { 2, &host.issuedOn }, std::pair { 3, &host.expiresOn },
                 std::pair { 4, &host.lastChecked } }) {
            if (const auto problem = readDate(index, values[index], *date))
                return problem;
        }
        for (const auto &[index, flag] : { std::pair { 5, &host.isChecked },
                 std::pair { 6, &host.isMonitoring }, std::pair { 7, &host.isValidCertificate } }) {
            if (const auto problem = readFlag(index, values[index], *flag))
                return problem;
        }
        // A record must belong to at least one list. A monitored host needs an expiry, because the
        // listings and the calendar show monitored hosts by their expiry date.
        if (!host.isChecked && !host.isMonitoring)
            return u"%1 is in neither list (is_checked and is_monitoring are both false)"_qs.arg(
                host.hostName);
        if (host.isMonitoring && !host.expiresOn)
            return u"%1 is monitored but has no expires_on"_qs.arg(host.hostName);
        return std::nullopt;
    }

private:
    static std::optional<QString> readDate(int index, const Value &value, std::optional<QDateTime> &date)
    {
        // Both null and an empty text mean the date is absent.
        if (!value || value->isEmpty()) {
            date.reset();
            return std::nullopt;
        }
        const QDateTime parsed = QDateTime::fromString(*value, Qt::ISODateWithMs);
        // Without a zone the instant would depend on where the file is read.
        if (!parsed.isValid() || parsed.timeSpec() == Qt::LocalTime)
            return u"%1 \"%2\" is not an ISO 8601 date and time with a zone (as 2027-03-01T12:00:00.000Z)"_qs
                .arg(columns[index].name, *value);
        // A value with an offset is stored as the same instant in UTC: 2027-03-01T14:00:00+02:00
        // becomes 12:00 UTC.
        date = parsed.toUTC();
        return std::nullopt;
    }

    static std::optional<QString> readFlag(int index, const Value &value, bool &flag)
    {
        // Only the exact lowercase words are accepted, so "True" or "1" is rejected. An absent
        // value is reported as null.
        if (value == u"true"_qs || value == u"false"_qs) {
            flag = value == u"true"_qs;
            return std::nullopt;
        }
        return u"%1 is \"%2\"; it takes true or false"_qs.arg(
            columns[index].name, value.value_or(u"null"_qs));
    }
};

// Checks each record and that no host comes twice; `place` names a record for the messages.
class ImportCollector
{
public:
    void add(const QString &place, const QList<Value> &values)
    {
        HostValues host;
        if (const auto problem = RecordReader().read(values, host)) {
            m_result.problems << place + u": "_qs + *problem;
            return;
        }
        if (const auto first = m_places.constFind(host.hostName); first != m_places.cend()) {
            m_result.problems << u"%1: %2 is already listed at %3"_qs.arg(place, host.hostName, *first);
            return;
        }
        m_places.insert(host.hostName, place);
        m_result.hosts << host;
    }

    void addProblem(const QString &problem) { m_result.problems << problem; }
    // Returns a copy, which importedCsv also uses to check whether the header produced any
    // problems.
    ImportedHosts result() const { return m_result; }

private:
    ImportedHosts m_result;
    QHash<QString, QString> m_places;
};

int lineAtByte(const QByteArray &bytes, qsizetype offset)
{
    return int(bytes.left(offset).count('\n')) + 1;
}

// Past the closing quote of the JSON string whose opening quote is at `start`. Only for text
// the JSON parser has accepted.
qsizetype jsonStringEnd(const QByteArray &bytes, qsizetype start)
{
    // A backslash always takes the next byte with it, so an escaped quote does not end the string.
    // This relies on the parser having accepted the text, which guarantees a closing quote exists.
    qsizetype i = start + 1;
    while (bytes[i] != '"')
        i += bytes[i] == '\\' ? 2 : 1;
    return i + 1;
}

// The text of the JSON string at start..end, escapes resolved as the parser resolves them.
QString jsonStringText(const QByteArray &bytes, qsizetype start, qsizetype end)
{
    const QByteArray quoted = bytes.mid(start, end - start);
    // Without an escape, the text between the quotes is the key itself. With one, the parser
    // decodes the string inside a one-element array, so a key written with an escape compares
    // equal to the same key written plainly.
    if (!quoted.contains('\\'))
        return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
    return QJsonDocument::fromJson('[' + quoted + ']').array().at(0).toString();
}

// JSON lets an object repeat a key and the parser keeps the last one silently: for an import
// that would drop a value without a word. The first repeated key, as "line N: ...".
std::optional<QString> repeatedKeyProblem(const QByteArray &bytes)
{
    // Scans the raw bytes with a stack of open containers. Strings are skipped whole, so a brace
    // or comma inside them does not count. Each object keeps its own key set, so the same key in
    // two records is allowed.
    struct Container
    {
        bool isObject;
        QSet<QString> keys;
        bool expectingKey;
    };
    QList<Container> open;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '{' || c == '[') {
            // A new object expects a key first; an array never does.
            open.append({ c == '{', {}, c == '{' });
        } else if (c == '}' || c == ']') {
            // The parser has already accepted the text, so brackets balance and a close always has
            // an open container to remove.
            open.removeLast();
        } else if (c == ',' && !open.isEmpty() && open.last().isObject) {
            // Commas in arrays are ignored; in an object, the next string after a comma is a key.
            open.last().expectingKey = true;
        } else if (c == '"') {
            const qsizetype start = i;
            const qsizetype end = jsonStringEnd(bytes, start);
            // Set to the last quote, because the loop's increment moves past it.
            i = end - 1;
            // Strings in value position are skipped without being decoded.
            if (open.isEmpty() || !open.last().isObject || !open.last().expectingKey)
                continue;
            open.last().expectingKey = false;
            const QString text = jsonStringText(bytes, start, end);
            if (open.last().keys.contains(text))
                return u"line %1: the key \"%2\" comes twice in one record"_qs.arg(
                    QString::number(lineAtByte(bytes, start)), text);
            open.last().keys.insert(text);
        }
    }
    return std::nullopt;
}

std::optional<Value> jsonValue(const QJsonValue &value, Kind kind)
{
    // Null is accepted for every kind here; RecordReader then decides whether the column may be
    // absent, and readFlag reports a null flag.
    if (value.isNull())
        return Value();
    if (kind == Kind::Flag && value.isBool())
        return Value(flagText(value.toBool()));
    if (kind != Kind::Flag && value.isString())
        return Value(value.toString());
    // A value of the wrong JSON type, such as a number, gives no Value; the caller reports the
    // type it expected.
    return std::nullopt;
}

ImportedHosts importedJson(const QString &text)
{
    ImportCollector collector;
    const QByteArray bytes = text.toUtf8();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        collector.addProblem(u"line %1: not JSON: %2"_qs.arg(
            QString::number(lineAtByte(bytes, error.offset)), error.errorString()));
        return collector.result();
    }
    // Runs only after the parse succeeded, which the string scanning in repeatedKeyProblem depends
    // on.
    if (const auto problem = repeatedKeyProblem(bytes)) {
        collector.addProblem(*problem);
        return collector.result();
    }
    if (!document.isArray()) {
        collector.addProblem(u"the JSON is not an array of host records"_qs);
        return collector.result();
    }
    const QJsonArray records = document.array();
    for (qsizetype index = 0; index < records.size(); ++index) {
        const QString place = u"record %1"_qs.arg(index + 1);
        if (!records[index].isObject()) {
            collector.addProblem(place + u": not an object"_qs);
            continue;
        }
        const QJsonObject object = records[index].toObject();
        QStringList problems;
        QList<Value> values;
        for (const Column &column : columns) {
            if (!object.contains(column.name)) {
                problems << u"%1: \"%2\" is missing"_qs.arg(place, column.name);
                continue;
            }
            const auto value = jsonValue(object.value(column.name), column.kind);
            if (!value)
                problems << u"%1: \"%2\" must be %3"_qs.arg(place, column.name,
                    column.kind == Kind::Flag ? u"true or false"_qs : u"a text or null"_qs);
            // The value list keeps one entry per column even when a problem was found, but it is
            // used only if the record has no problems.
            values << value.value_or(Value());
        }
        for (const QString &key : object.keys()) {
            // The answering keys pass this check but are never read, because values are taken only
            // for `columns`.
            if (!exportedColumnNames().contains(key))
                problems << u"%1: unknown key \"%2\""_qs.arg(place, key);
        }
        // A record with any problem is not added, and all of its problems are reported, not just
        // the first.
        if (problems.isEmpty())
            collector.add(place, values);
        for (const QString &problem : problems)
            collector.addProblem(problem);
    }
    return collector.result();
}

ImportedHosts importedCsv(const QString &text)
{
    ImportCollector collector;
    const CsvText csv = readCsv(text);
    if (csv.problem) {
        collector.addProblem(*csv.problem);
        return collector.result();
    }
    if (csv.records.isEmpty()) {
        collector.addProblem(u"the CSV has no header line"_qs);
        return collector.result();
    }
    // Columns may come in any order; each must be there once.
    const QStringList header = csv.records.first().fields;
    QList<qsizetype> positions;
    for (const Column &column : columns) {
        // indexOf gives -1 for a missing column. The count check reports a missing or doubled
        // column, and any header problem ends the import before a row is read, so every stored
        // position is valid below.
        positions << header.indexOf(column.name);
        if (header.count(column.name) != 1)
            collector.addProblem(u"line 1: the header needs the column \"%1\" once"_qs.arg(column.name));
    }
    for (const QString &name : header) {
        if (!exportedColumnNames().contains(name))
            collector.addProblem(u"line 1: unknown column \"%1\""_qs.arg(name));
    }
    if (!collector.result().problems.isEmpty())
        return collector.result();
    for (const CsvRecord &record : csv.records.mid(1)) {
        const QString place = u"line %1"_qs.arg(record.line);
        // For example, a row of 10 fields under an 11-column header is rejected without reading
        // its values.
        if (record.fields.size() != header.size()) {
            collector.addProblem(u"%1: %2 fields where the header has %3"_qs.arg(
                place, QString::number(record.fields.size()), QString::number(header.size())));
            continue;
        }
        QList<Value> values;
        for (qsizetype i = 0; i < qsizetype(columns.size()); ++i) {
            // Fields are picked by their header position, so the file's column order does not
            // matter. The apostrophe and escapes written on export are undone here.
            const QString field = textOfSpreadsheetSafeField(record.fields[positions[i]]);
            // An empty issuer is a text; every other empty field is an absent value.
            values << (field.isEmpty() && columns[i].kind != Kind::OptionalText ? Value() : Value(field));
        }
        collector.add(place, values);
    }
    return collector.result();
}

} // namespace

QString exportedHosts(
    const QList<CheckedHost> &hosts, const QHash<QString, LatestCheck> &unanswered, TransferFormat format)
{
    return format == TransferFormat::Json ? exportedJson(hosts, unanswered) : exportedCsv(hosts, unanswered);
}

TransferFormat transferFormatOf(const QString &path, const QString &text)
{
    // The extension decides first, ignoring case.
    if (path.endsWith(u".json"_qs, Qt::CaseInsensitive))
        return TransferFormat::Json;
    if (path.endsWith(u".csv"_qs, Qt::CaseInsensitive))
        return TransferFormat::Csv;
    // Otherwise, a first non-blank character of "[" or "{" means JSON. Anything else, including an
    // empty text, is read as CSV.
    const QString start = text.trimmed().left(1);
    return start == u"[" || start == u"{" ? TransferFormat::Json : TransferFormat::Csv;
}

ImportedHosts importedHosts(const QString &text, TransferFormat format)
{
    return format == TransferFormat::Json ? importedJson(text) : importedCsv(text);
}
