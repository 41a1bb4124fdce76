/*
 * Opens the host store only when it is first asked for, and saves pending changes at termination.
 * A failure to open or to save is logged once and handed to the stop callback.
 */
#include <store/AppDelegate.h>

#include <store/HostDataModel.h>
#include <store/StoreLogging.h>

#include <cstdlib>

AppDelegate::AppDelegate(Stop stop, StoreAccess access)
    : m_stop(std::move(stop))
    , m_access(access)
{
}

void AppDelegate::exitProcess(int status, const QString & /*report*/)
{
    std::exit(status);
}

HostStore &AppDelegate::persistentContainer()
{
    if (!m_persistentContainer) {
        // The store stays assigned even when load() fails, so later calls do not retry the open. A
        // Stop that returns hands back a store that is not open.
        m_persistentContainer = std::make_unique<HostStore>(storeFilePath(HostData::containerName), m_access);
        if (const auto error = m_persistentContainer->load())
            stopOnError(*error);
    }
    return *m_persistentContainer;
}

void AppDelegate::saveContext()
{
    HostStore &store = persistentContainer();
    if (!store.hasChanges())
        return;
    if (const auto error = store.save())
        stopOnError(*error);
}

void AppDelegate::stopOnError(const StoreError &error)
{
    const QString report
        = unresolvedErrorMessage + error.description + u", "_qs + error.userInfoDescription();
    qCCritical(lcStore).noquote() << report;
    m_stop(EXIT_FAILURE, report);
}
