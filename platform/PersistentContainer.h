#pragma once

#include "ManagedObjectContext.h"
#include "ManagedObjectModel.h"
#include "StoreError.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SqlConnection;

struct StoreDescription
{
    QString path;
};

// The store file of a container name: "<name>.sqlite" in the user's data folder.
QString storeFilePath(const QString &name);

// Owns one store file and the context that reads and writes it. Loading opens the file
// (making it when there is none), brings an older schema up to date and keeps the file in
// WAL mode. A file that cannot serve (unreadable, damaged, not a database, written by a newer
// version, or holding a table of another layout) fails the load and is left as it was.
// Tables of other components in the same file are left alone.
class PersistentContainer
{
public:
    static constexpr int defaultBusyTimeoutMs = 2000;
    using LoadCompletion = std::function<void(const StoreDescription &, const std::optional<StoreError> &)>;

    // An empty storePath means storeFilePath(name).
    PersistentContainer(const QString &name, const ManagedObjectModel &model, const QString &storePath = {});
    ~PersistentContainer();
    PersistentContainer(const PersistentContainer &) = delete;
    PersistentContainer &operator=(const PersistentContainer &) = delete;

    const QString &name() const { return m_name; }
    const StoreDescription &storeDescription() const { return m_description; }

    void loadPersistentStores(const LoadCompletion &completion);
    bool isLoaded() const { return m_connection != nullptr; }

    // How long a write waits for another connection's lock before it fails.
    void setBusyTimeout(int milliseconds);

    // Usable before or without a successful load: its reads and saves then fail.
    ManagedObjectContext &viewContext() { return m_viewContext; }

private:
    std::optional<StoreError> load();

    QString m_name;
    ManagedObjectModel m_model;
    StoreDescription m_description;
    int m_busyTimeoutMs = defaultBusyTimeoutMs;
    std::unique_ptr<SqlConnection> m_connection;
    // Declared last: it refers to the connection until it is gone.
    ManagedObjectContext m_viewContext;
};
