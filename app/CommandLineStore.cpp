#include "CommandLineStore.h"

#include <QSet>

namespace {

// SQLITE_BUSY and SQLITE_LOCKED: another connection holds the write lock.
bool isLockError(const StoreError &error)
{
    static const QSet<QString> lockCodes { u"5"_qs, u"6"_qs };
    return lockCodes.contains(error.userInfo.value(u"sqliteErrorCode"_qs).toString());
}

} // namespace

CommandLineStore::CommandLineStore(AppServices &services)
    : m_services(services)
{
}

ManagedObjectContext &CommandLineStore::context()
{
    return m_services.appDelegate.persistentContainer().viewContext();
}

std::optional<QString> CommandLineStore::open()
{
    std::optional<StoreError> error;
    PersistentContainer &container = m_services.appDelegate.persistentContainer();
    if (container.isLoaded())
        return std::nullopt;
    // Loading again gives the reason that the delegate only logged.
    container.loadPersistentStores([&error](const StoreDescription &,
                                       const std::optional<StoreError> &loadError) { error = loadError; });
    if (error)
        return reasonFor(*error);
    return std::nullopt;
}

std::optional<QString> CommandLineStore::confirmSaved()
{
    if (!context().hasChanges())
        return std::nullopt;
    if (const auto error = context().save())
        return reasonFor(*error);
    return std::nullopt;
}

QString CommandLineStore::reasonFor(const StoreError &error)
{
    if (isLockError(error))
        return storeBusyMessage;
    return storeUnusableMessage + error.description;
}
