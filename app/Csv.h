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

// A field as a spreadsheet may open it without harm, and back. A text that starts as a
// formula would (=, +, -, @, TAB or CR) gets a "'" before it, the mark spreadsheets read as
// "text, not a formula"; so does one that starts with "'" itself, so that reading takes
// exactly one off. Controls that a terminal or a spreadsheet would act on become escapes:
// "\x1b" for ESC, "\x07" for BEL, "\x00" for NUL, "\u009b" for C1 controls; a backslash
// is doubled. Line breaks and tabs stay, in a quoted field.
QString spreadsheetSafeField(const QString &text);
// The text of a field that spreadsheetSafeField wrote. An escape it never writes stays as it
// is, so files written before keep reading the same.
QString textOfSpreadsheetSafeField(const QString &field);
