/*
 * Writes and reads comma-separated records, and turns field text into a form a spreadsheet opens
 * without harm and back. csvRecord quotes a field only when it holds a comma, a double quote or a
 * line break, and ends each record with CRLF. readCsv hands the text to a CsvReader that walks one
 * position forward through the string, skips blank lines and stops at the first malformed field
 * with a "line N:" message. textOfSpreadsheetSafeField undoes exactly the escapes
 * spreadsheetSafeField writes, because escapeAt accepts an escape only when controlEscape would
 * produce the same characters.
 */
#include <app/Csv.h>

namespace {

QString quotedWhereNeeded(const QString &field)
{
    // For example, a"b is returned as "a""b" with the outer quotes added, and abc is returned
    // unchanged.
    static const QString special = u",\"\r\n"_qs;
    const bool needsQuotes
        = std::any_of(field.cbegin(), field.cend(), [](QChar c) { return special.contains(c); });
    if (!needsQuotes)
        return field;
    QString quoted = field;
    quoted.replace(u'"', u"\"\""_qs);
    return u'"' + quoted + u'"';
}

// Reads the text record by record, counting lines for the messages.
class CsvReader
{
public:
    explicit CsvReader(const QString &text)
        : m_text(text)
    {
    }

    CsvText readAll()
    {
        CsvText result;
        // A line end where a record would start only advances the line count, so blank lines give
        // no record.
        while (m_position < m_text.size()) {
            if (atLineEnd()) {
                skipLineEnd();
                continue;
            }
            // The line is taken before the fields are read, because a quoted field with line
            // breaks moves m_line forward.
            CsvRecord record { m_line, {} };
            if (const auto problem = readRecord(record.fields)) {
                result.problem = u"line %1: %2"_qs.arg(QString::number(m_line), *problem);
                return result;
            }
            result.records << record;
        }
        return result;
    }

private:
    // Callers reach this only while m_position is inside the text. A lone CR is not a line end, so
    // it is kept as part of a field.
    bool atLineEnd() const { return m_text[m_position] == u'\n' || m_text.mid(m_position, 2) == u"\r\n"; }

    void skipLineEnd()
    {
        // Only reached when atLineEnd holds, so a CR here is always followed by LF and both are
        // skipped.
        m_position += m_text[m_position] == u'\r' ? 2 : 1;
        ++m_line;
    }

    // A record ends at the end of the text or at a line end after a field; a trailing comma gives
    // an empty last field, so "a," reads as the fields a and an empty text.
    std::optional<QString> readRecord(QStringList &fields)
    {
        for (;;) {
            QString field;
            if (const auto problem = readField(field))
                return problem;
            fields << field;
            if (m_position >= m_text.size())
                return std::nullopt;
            if (atLineEnd()) {
                skipLineEnd();
                return std::nullopt;
            }
            ++m_position; // the comma
        }
    }

    // A field that starts at a comma or a line end is read as an empty text.
    std::optional<QString> readField(QString &field)
    {
        if (m_position < m_text.size() && m_text[m_position] == u'"')
            return readQuotedField(field);
        while (m_position < m_text.size() && m_text[m_position] != u',' && !atLineEnd()) {
            if (m_text[m_position] == u'"')
                return u"a double quote inside a field that does not start with one"_qs;
            field += m_text[m_position++];
        }
        return std::nullopt;
    }

    std::optional<QString> readQuotedField(QString &field)
    {
        // The start line is kept so that an unclosed quote is reported where the field opened, not
        // at the end of the text.
        const int startLine = m_line;
        ++m_position;
        for (;;) {
            if (m_position >= m_text.size()) {
                m_line = startLine;
                return u"a quoted field that starts on this line never closes"_qs;
            }
            const QChar c = m_text[m_position++];
            if (c == u'\n')
                ++m_line;
            if (c != u'"') {
                field += c;
                continue;
            }
            // A doubled quote inside a quoted field stands for one quote: "a""b" reads as a"b.
            if (m_position < m_text.size() && m_text[m_position] == u'"') {
                field += u'"';
                ++m_position;
                continue;
            }
            // After the closing quote, only a comma, a line end or the end of the text may follow.
            if (m_position < m_text.size() && m_text[m_position] != u',' && !atLineEnd())
                return u"text after the closing double quote of a field"_qs;
            return std::nullopt;
        }
    }

    // The reader refers to the caller's string and must not outlive it; readCsv uses it as a
    // temporary within the call.
    const QString &m_text;
    qsizetype m_position = 0;
    int m_line = 1;
};

bool startsAsFormula(const QString &text)
{
    static const QString formulaStarts = u"=+-@\t\r'"_qs;
    // An empty text never counts as starting a formula.
    return !text.isEmpty() && formulaStarts.contains(text.front());
}

bool isEscapedControl(char16_t code)
{
    const bool kept = code == u'\t' || code == u'\n' || code == u'\r';
    // Escapes C0 controls other than TAB, LF and CR, and DEL through the C1 range. For example,
    // 0x1b and 0x85 are escaped and 0x09 is not.
    return (code < 0x20 && !kept) || (code >= 0x7f && code < 0xa0);
}

QString controlEscape(char16_t code)
{
    return code < 0x80 ? u"\\x"_qs + QString::number(code, 16).rightJustified(2, u'0')
                       : u"\\u"_qs + QString::number(code, 16).rightJustified(4, u'0');
}

// The character that an escape at `position` stands for and its length, if it is one.
std::optional<std::pair<QChar, qsizetype>> escapeAt(const QString &field, qsizetype position)
{
    const QStringView rest = QStringView(field).mid(position);
    if (rest.startsWith(u"\\\\"))
        return std::pair { QChar(u'\\'), qsizetype(2) };
    for (const auto &[prefix, digits] : { std::pair { u"\\x", 2 }, std::pair { u"\\u", 4 } }) {
        if (!rest.startsWith(prefix) || rest.size() < 2 + digits)
            continue;
        bool ok = false;
        const auto code = char16_t(rest.mid(2, digits).toUInt(&ok, 16));
        // Comparing with controlEscape's own output rejects forms it never writes: \x1B in
        // uppercase, or \x41 for a non-control, stays as written.
        if (ok && isEscapedControl(code) && controlEscape(code) == rest.left(2 + digits))
            return std::pair { QChar(code), qsizetype(2 + digits) };
    }
    return std::nullopt;
}

} // namespace

QString spreadsheetSafeField(const QString &text)
{
    QString field;
    // The extra character leaves room for the leading apostrophe.
    field.reserve(text.size() + 1);
    if (startsAsFormula(text))
        field += u'\'';
    // For example, =A1 becomes '=A1, and C:\dir becomes C:\\dir with the backslash doubled.
    for (const QChar c : text) {
        if (c == u'\\')
            field += u"\\\\"_qs;
        else if (isEscapedControl(c.unicode()))
            field += controlEscape(c.unicode());
        else
            field += c;
    }
    return field;
}

QString textOfSpreadsheetSafeField(const QString &field)
{
    // One leading apostrophe is always removed, whatever wrote the field.
    const qsizetype start = field.startsWith(u'\'') ? 1 : 0;
    // Without a backslash there is no escape to resolve, so only the apostrophe is removed.
    if (!field.contains(u'\\'))
        return field.mid(start);
    QString text;
    text.reserve(field.size());
    for (qsizetype i = start; i < field.size();) {
        if (const auto escape = escapeAt(field, i)) {
            text += escape->first;
            i += escape->second;
        } else {
            // A backslash that starts no recognised escape is kept as it is.
            text += field[i++];
        }
    }
    return text;
}

QString csvRecord(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &field : fields)
        quoted << quotedWhereNeeded(field);
    // Fields are joined with commas, and the record gets its CRLF terminator here.
    return quoted.join(u',') + u"\r\n"_qs;
}

CsvText readCsv(const QString &text)
{
    return CsvReader(text).readAll();
}
