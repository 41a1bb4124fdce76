/*
 * Builds the process-wide services from Options, handing each service the ones built before it, so
 * the session, store, reminders and background re-check share one clock and one check state.
 * optionsFor turns saved service settings into Options, and useCheckService redirects later
 * requests at run time.
 */
#include <monitor/AppServices.h>

#include <core/CheckAnswer.h>
#include <store/HostDataModel.h>

#include <QCoreApplication>

void identifyApplication()
{
    // Both names get the same value.
    QCoreApplication::setOrganizationName(applicationName);
    QCoreApplication::setApplicationName(applicationName);
}

AppServices::Options AppServices::optionsFor(const ServiceSettings &settings)
{
    // Before the options exist: they read the CAs the app trusts.
    setAppExtraCaFile(settings.extraCaFile);
    Options options;
    options.checkServiceBaseUrl = settings.checkServiceUrl;
    options.infoPagesBaseUrl = settings.infoPagesUrl;
    return options;
}

AppServices::AppServices()
    : AppServices(Options {})
{
}

AppServices::AppServices(Options options)
    : clock(options.clock)
    , checkServiceBaseUrl(options.checkServiceBaseUrl)
    , infoPagesBaseUrl(options.infoPagesBaseUrl)
    , session(options.trustedCas)
    , appDelegate(options.stop)
    , savedHostManager(appDelegate, clock)
    , notificationCenter(storeFilePath(HostData::containerName), clock)
    , expiryReminders(notificationCenter, clock)
    , savedHostRecheck(session, checkState, savedHostManager, expiryReminders, clock, checkServiceBaseUrl)
{
    // The session carries check answers only: reading past the largest usable one is waste.
    session.setMaximumBodyBytes(maximumAnswerBytes);
    // The notification centre is the connection's context object, so these notices stop when it is
    // destroyed; each change is shown at once rather than scheduled.
    QObject::connect(&savedHostRecheck, &SavedHostRecheck::answeringChanged, &notificationCenter,
        [this](const AnsweringChange &change) { notificationCenter.showNow(answeringNotice(change)); });
}

void AppServices::useCheckService(const QString &url)
{
    // Compared before the base URL is overwritten. With both on A, switching to B moves both;
    // information pages on C stay on C.
    if (infoPagesBaseUrl == checkServiceBaseUrl)
        infoPagesBaseUrl = url;
    checkServiceBaseUrl = url;
    savedHostRecheck.setServiceBaseUrl(url);
}
