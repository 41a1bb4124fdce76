#include "AppDelegate.h"

#include "HostDataModel.h"
#include "StoreLogging.h"

#include <cstdlib>

AppDelegate::AppDelegate(Stop stop)
    : m_stop(std::move(stop))
{
}

void AppDelegate::exitProcess(int status, const QString & /*report*/)
{
    std::exit(status);
}

PersistentContainer &AppDelegate::persistentContainer()
{
    if (!m_persistentContainer) {
        m_persistentContainer
            = std::make_unique<PersistentContainer>(HostData::containerName, HostData::model());
        m_persistentContainer->loadPersistentStores(
            [this](const StoreDescription &, const std::optional<StoreError> &error) {
                if (error)
                    stopOnError(*error);
            });
    }
    return *m_persistentContainer;
}

void AppDelegate::saveContext()
{
    ManagedObjectContext &context = persistentContainer().viewContext();
    if (!context.hasChanges())
        return;
    if (const auto error = context.save())
        stopOnError(*error);
}

void AppDelegate::stopOnError(const StoreError &error)
{
    const QString report
        = unresolvedErrorMessage + error.description + u", "_qs + error.userInfoDescription();
    qCCritical(lcStore).noquote() << report;
    m_stop(EXIT_FAILURE, report);
}
