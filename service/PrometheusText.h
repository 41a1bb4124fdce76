#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Writes metrics in Prometheus's text exposition format (version 0.0.4): each family with
// its HELP and TYPE lines, then its samples.
class PrometheusText
{
public:
    using Labels = QList<QPair<QByteArray, QByteArray>>;

    void family(const QByteArray &name, const QByteArray &type, const QByteArray &help);
    void sample(const QByteArray &name, double value, const Labels &labels = {});
    void sample(const QByteArray &name, qint64 value, const Labels &labels = {});

    const QByteArray &text() const { return m_text; }

private:
    void line(const QByteArray &name, const QByteArray &value, const Labels &labels);

    QByteArray m_text;
};

inline constexpr char prometheusContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the format quotes it: backslash, double quote and line feed escaped.
QByteArray escapedLabelValue(const QByteArray &value);
