#pragma once

#include <store/SqlConnection.h>
#include <store/StoreError.h>

#include <QString>

#include <memory>

// The store file "<name>.sqlite" in the user's data folder.
QString storeFilePath(const QString &name);

// The store file's schema version (PRAGMA user_version) that this build writes and reads.
inline constexpr int hostStoreSchemaVersion = 1;

// Opens the host store file for reading and writing, making it when there is none, and keeps
// it in WAL mode with every commit synced. A file that cannot serve (unreadable, damaged, not
// a database, written by a newer version, or holding a table of another layout) is only
// read, never written, and fails the open. Tables of other components in the file are left
// alone.
StoreResult<std::unique_ptr<SqlConnection>> openHostStoreFile(const QString &path, int busyTimeoutMs);

// How a store is opened: to read and write, or only to read.
enum class StoreAccess { ReadWrite, ReadOnly };

// Opens the host store file only for reading, for what changes nothing: it also works where
// the file or its folder cannot be written (a read-only mount). A file that is not there yet,
// or holds no schema yet, is opened as openHostStoreFile does. The same checks refuse a file
// that cannot serve.
StoreResult<std::unique_ptr<SqlConnection>> openHostStoreFileForReading(
    const QString &path, int busyTimeoutMs);
