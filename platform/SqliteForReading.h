#pragma once

#include <QSqlError>
#include <QString>

#include <optional>

class QSqlDatabase;

// Opens the SQLite file at `path` on `database` (added, not open yet) for reading only, with
// the Qt SQLite connect options given. A file in WAL mode needs a shared-memory file beside
// it that only a writer can make: where that cannot be made (a read-only mount) the file is
// opened again as immutable, which such a mount guarantees. The error when it cannot be read.
std::optional<QSqlError> openSqliteForReading(
    QSqlDatabase &database, const QString &path, const QString &options);
