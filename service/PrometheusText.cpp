/*
 * Builds Prometheus exposition text in m_text. family writes the HELP and TYPE lines, and each
 * sample writes one line with optional labels, escaping help text and label values as the format
 * requires.
 */
#include <service/PrometheusText.h>

#include <cmath>

namespace {

QByteArray escaped(const QByteArray &text, bool quotes)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        // Backslash and newline are always escaped; double quotes only in label values.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && quotes)
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

QByteArray numberText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Up to 15 significant digits, so 1.5 is written as "1.5".
    return QByteArray::number(value, 'g', 15);
}

} // namespace

QByteArray escapedLabelValue(const QByteArray &value)
{
    return escaped(value, true);
}

void PrometheusText::family(const QByteArray &name, const QByteArray &type, const QByteArray &help)
{
    m_text += "# HELP " + name + ' ' + escaped(help, false) + '\n';
    m_text += "# TYPE " + name + ' ' + type + '\n';
}

void PrometheusText::sample(const QByteArray &name, double value, const Labels &labels)
{
    line(name, numberText(value), labels);
}

void PrometheusText::sample(const QByteArray &name, qint64 value, const Labels &labels)
{
    // Integers are written as exact decimals.
    line(name, QByteArray::number(value), labels);
}

void PrometheusText::line(const QByteArray &name, const QByteArray &value, const Labels &labels)
{
    m_text += name;
    if (!labels.isEmpty()) {
        m_text += '{';
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i > 0)
                m_text += ',';
            // Labels keep their given order, separated by commas, as in {reason="x"}; label names
            // are not escaped.
            m_text += labels[i].first + "=\"" + escapedLabelValue(labels[i].second) + '"';
        }
        m_text += '}';
    }
    m_text += ' ' + value + '\n';
}
