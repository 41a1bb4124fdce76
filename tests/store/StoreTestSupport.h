#pragma once

#include <store/AppDelegate.h>
#include <store/SavedHostManager.h>

#include <QDateTime>
#include <QList>

#include <memory>

// The app's store as the screens use it, on the test's own store file, with a clock the test
// sets and a stop that is recorded instead of ending the test.
class StoreUnderTest
{
public:
    StoreUnderTest();

    // A new delegate and manager, as after a restart of the app.
    void restart();
    // Makes the store's saves give up at once when another connection holds the write lock.
    void failFastOnLocks();

    AppDelegate &delegate() { return *m_delegate; }
    SavedHostManager &manager() { return *m_manager; }
    QString storePath() const;

    QDateTime now;
    QList<int> stops;

private:
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<SavedHostManager> m_manager;
};

inline const QDateTime testEpoch(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

// The check service's form of a date.
QString serviceDate(const QDateTime &instant);
QStringList hostNames(const QList<CheckedHost> &hosts);
