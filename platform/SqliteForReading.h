#pragma once

#include <QString>

class QSqlDatabase;

// Opens the SQLite file at `path` on `database` (added, not open yet) for reading only, with
// the Qt SQLite connect options given. A file in WAL mode needs a shared-memory file beside
// it that only a writer can make: where the folder cannot be written (a read-only mount) the
// file is opened again as immutable, which such a folder guarantees. False when neither
// reads; the database's last error says why.
bool openSqliteForReading(QSqlDatabase &database, const QString &path, const QString &options);
