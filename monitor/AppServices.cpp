#include "AppServices.h"

#include "HostDataModel.h"

#include <QCoreApplication>

namespace {

TrustedCasSource trustedCasSource(const std::optional<QList<QSslCertificate>> &given)
{
    if (!given)
        return appTrustedCaCertificates;
    return [cas = *given] { return cas; };
}

} // namespace

void identifyApplication()
{
    QCoreApplication::setOrganizationName(applicationName);
    QCoreApplication::setApplicationName(applicationName);
}

AppServices::AppServices()
    : AppServices(Options {})
{
}

AppServices::AppServices(Options options)
    : clock(options.clock)
    , checkServiceBaseUrl(options.checkServiceBaseUrl)
    , infoPagesBaseUrl(options.infoPagesBaseUrl)
    , session(trustedCasSource(options.trustedCas))
    , appDelegate(options.stop)
    , savedHostManager(appDelegate, clock)
    , notificationCenter(storeFilePath(HostData::containerName), clock)
    , expiryReminders(notificationCenter, clock)
    , savedHostRecheck(session, checkState, savedHostManager, expiryReminders, clock, checkServiceBaseUrl)
{
}
