#pragma once

#include <store/CheckedHost.h>
#include <store/HostRecord.h>
#include <store/LatestCheck.h>

#include <QList>
#include <QString>
#include <QStringList>

// The monitored hosts as files to keep or move elsewhere, and back: JSON (an array of
// objects) or CSV (a header line, then one record a line), both with the store's attribute
// names as keys and columns. Dates are ISO 8601 in UTC with milliseconds, so that a date
// comes back as the same instant; flags are true or false; an absent value is null in JSON
// and an empty field in CSV. CSV fields are written safe to open in a spreadsheet (see
// spreadsheetSafeField) and read back to the same text.
enum class TransferFormat { Json, Csv };

// After the record's values, whether the host gave a certificate at its latest check:
// "answering", "unanswered_since" and "last_error" (from `unanswered`, by host name). An
// import reads them as known and leaves them: they tell about the other machine's checks.
QString exportedHosts(
    const QList<CheckedHost> &hosts, const QHash<QString, LatestCheck> &unanswered, TransferFormat format);

struct ImportedHosts
{
    QList<HostValues> hosts;
    // One line per bad record, naming its line (CSV) or its number (JSON); when there is
    // any, `hosts` is not to be used.
    QStringList problems;
};

// The format of a file: by its extension, else by its first character.
TransferFormat transferFormatOf(const QString &path, const QString &text);
// Reads and checks every record: its host name, dates, flags, a monitored host's expiry, and
// no host twice.
ImportedHosts importedHosts(const QString &text, TransferFormat format);
