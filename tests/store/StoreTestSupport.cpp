/*
 * Gives store tests the app's delegate and saved-host manager, built as the screens build them,
 * with a clock the test moves and stop requests recorded in a list. restart() replaces both
 * objects, as when the app is relaunched. The free helpers format dates the way the service does
 * and list host names.
 */
#include <tests/store/StoreTestSupport.h>

#include <store/HostDataModel.h>

StoreUnderTest::StoreUnderTest()
    : now(testEpoch)
{
    // Builds the first delegate and manager straight away, so delegate() and manager() are usable
    // after construction.
    restart();
}

void StoreUnderTest::restart()
{
    // The manager holds a reference to the delegate, so it is destroyed first, before the delegate
    // is replaced.
    m_manager.reset();
    // Each stop status is appended to stops; the message is dropped.
    m_delegate = std::make_unique<AppDelegate>([this](int status, const QString &) { stops << status; });
    // The clock reads the now field on every call, so a test can move time without a restart.
    m_manager = std::make_unique<SavedHostManager>(*m_delegate, [this] { return now; });
}

void StoreUnderTest::failFastOnLocks()
{
    m_delegate->persistentContainer().setBusyTimeout(50);
}

QString StoreUnderTest::storePath() const
{
    return storeFilePath(HostData::containerName);
}

QString serviceDate(const QDateTime &instant)
{
    // Converts to UTC first, so local times give the same text, then appends Z to the seconds.
    return instant.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_qs) + u'Z';
}

QStringList hostNames(const QList<CheckedHost> &hosts)
{
    // Keeps the order of the hosts given.
    QStringList names;
    for (const CheckedHost &host : hosts)
        names << host.hostName();
    return names;
}
