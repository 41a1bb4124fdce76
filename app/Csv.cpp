#include <app/Csv.h>

namespace {

QString quotedWhereNeeded(const QString &field)
{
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
        while (m_position < m_text.size()) {
            if (atLineEnd()) {
                skipLineEnd();
                continue;
            }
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
    bool atLineEnd() const { return m_text[m_position] == u'\n' || m_text.mid(m_position, 2) == u"\r\n"; }

    void skipLineEnd()
    {
        m_position += m_text[m_position] == u'\r' ? 2 : 1;
        ++m_line;
    }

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
            if (m_position < m_text.size() && m_text[m_position] == u'"') {
                field += u'"';
                ++m_position;
                continue;
            }
            if (m_position < m_text.size() && m_text[m_position] != u',' && !atLineEnd())
                return u"text after the closing double quote of a field"_qs;
            return std::nullopt;
        }
    }

    const QString &m_text;
    qsizetype m_position = 0;
    int m_line = 1;
};

} // namespace

QString csvRecord(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &field : fields)
        quoted << quotedWhereNeeded(field);
    return quoted.join(u',') + u"\r\n"_qs;
}

CsvText readCsv(const QString &text)
{
    return CsvReader(text).readAll();
}
