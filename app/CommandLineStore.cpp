/*
 * Wraps the host store for commands: opening and saving give a one-line reason instead of stopping
 * the process, and a lock held by another connection gets its own message.
 */
#include <app/CommandLineStore.h>

#include <QSet>

namespace {

// SQLITE_BUSY and SQLITE_LOCKED: another connection holds the write lock.
bool isLockError(const StoreError &error)
{
    static const QSet<QString> lockCodes { u"5"_qs, u"6"_qs };
    // An error without that entry, or with any other code, is not a lock error.
    return lockCodes.contains(error.userInfo.value(u"sqliteErrorCode"_qs).toString());
}

} // namespace

CommandLineStore::CommandLineStore(AppServices &services)
    : m_services(services)
{
}

HostStore &CommandLineStore::hostStore()
{
    return m_services.appDelegate.persistentContainer();
}

std::optional<QString> CommandLineStore::open()
{
    // Loading again gives the reason that the delegate only logged.
    if (const auto error = hostStore().load())
        return reasonFor(*error);
    return std::nullopt;
}

std::optional<QString> CommandLineStore::confirmSaved()
{
    // Without pending changes nothing is written and no reason is given.
    if (!hostStore().hasChanges())
        return std::nullopt;
    if (const auto error = hostStore().save())
        return reasonFor(*error);
    return std::nullopt;
}

QString CommandLineStore::reasonFor(const StoreError &error)
{
    if (isLockError(error))
        return storeBusyMessage;
    // Other failures keep the store's own description after the fixed prefix.
    return storeUnusableMessage + error.description;
}
