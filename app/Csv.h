#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Comma-separated values as RFC 4180 writes them: a field with a comma, a double quote or a
// line break is quoted, its quotes doubled; records end with CRLF.
QString csvRecord(const QStringList &fields);

struct CsvRecord
{
    // The line the record starts on, from 1; a quoted field may span several lines.
    int line = 0;
    QStringList fields;
};

struct CsvText
{
    QList<CsvRecord> records;
    // "line N: ..." where the text stops being CSV; the records are then incomplete.
    std::optional<QString> problem;
};

// Reads CSV with CRLF or LF line ends; blank lines hold no record.
CsvText readCsv(const QString &text);
