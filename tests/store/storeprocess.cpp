// The store in a process of its own, for tests that need a real exit or a real kill.
//   storeprocess open <application name>   opens the store and prints "opened"
//   storeprocess burst <application name>  records checks and removals until it is killed,
//                                          printing each one as soon as its save returned
#include <store/AppDelegate.h>
#include <store/SavedHostManager.h>

#include <QCoreApplication>

#include <cstdio>

namespace {

void report(const char *what, const QString &host)
{
    std::printf("%s %s\n", what, qPrintable(host));
    std::fflush(stdout);
}

QString hostName(int number)
{
    return u"host-%1.example"_qs.arg(number);
}

[[noreturn]] void recordUntilKilled(SavedHostManager &manager, HostStore &store)
{
    for (int i = 0;; ++i) {
        manager.saveCheck(
            hostName(i), u"2030-01-01 00:00:00Z"_qs, QDateTime::currentDateTimeUtc(), true, true, false);
        if (!store.hasChanges())
            report("saved", hostName(i));
        if (i % 3 == 2) {
            manager.removeFromHistory(manager.fetchHostsNamed(hostName(i - 2)).value(0));
            if (!store.hasChanges())
                report("removed", hostName(i - 2));
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    QCoreApplication::setApplicationName(arguments.at(2));
    AppDelegate delegate;
    SavedHostManager manager(delegate);
    if (arguments.at(1) == u"burst")
        recordUntilKilled(manager, delegate.persistentContainer());
    manager.checkedHostCount();
    std::puts("opened");
    return 0;
}
