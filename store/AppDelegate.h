#pragma once

#include <store/HostStore.h>

#include <QLatin1StringView>

#include <functional>
#include <memory>

inline constexpr QLatin1StringView unresolvedErrorMessage { "Unresolved error " };

// The application delegate: owns the store "HostData" for the life of the process and saves
// what is pending when the app terminates. The app connects applicationWillTerminate()
// to its quit; nothing opens the store before the first screen asks for it.
class AppDelegate
{
public:
    // Ends the app after a store failure it cannot go on from, given the exit status and the
    // report that was logged; the default exits the process.
    using Stop = std::function<void(int status, const QString &report)>;

    explicit AppDelegate(Stop stop = exitProcess, StoreAccess access = StoreAccess::ReadWrite);

    bool applicationDidFinishLaunching() { return true; }
    void applicationWillTerminate() { saveContext(); }

    // Made and opened on the first call. A store that cannot be opened is reported with
    // unresolvedErrorMessage and stops the app; the file is left as it was.
    HostStore &persistentContainer();
    bool hasPersistentContainer() const { return m_persistentContainer != nullptr; }

    // Saves the store when it has pending changes; a failure is reported and stops the app.
    void saveContext();

    static void exitProcess(int status, const QString &report);

private:
    void stopOnError(const StoreError &error);

    Stop m_stop;
    StoreAccess m_access;
    std::unique_ptr<HostStore> m_persistentContainer;
};
