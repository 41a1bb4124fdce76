/*
 * Tests DispatchGroup counting and dispatchToMain ordering. Notify callbacks are expected to be
 * queued to the main thread once every enter is matched by a leave. wait() blocks its caller until
 * the count is zero. Blocks posted to the main queue run in the order they were posted.
 */
#include <platform/Dispatch.h>
#include <tests/support/TestMain.h>

#include <QThread>

#include <atomic>

class TestDispatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notifyRunsOnTheMainQueueAfterTheLastLeave()
    {
        DispatchGroup group;
        group.enter();
        group.enter();
        QStringList order;
        group.notify([&order] { order << u"notified"_qs; });
        group.leave();
        // One of the two leaves has happened, so the count is still one and processing events must
        // not run the callback.
        QCoreApplication::processEvents();
        QVERIFY(order.isEmpty());

        std::unique_ptr<QThread> worker(QThread::create([&group] { group.leave(); }));
        worker->start();
        worker->wait();
        QVERIFY(order.isEmpty()); // queued to the main thread, not run on the worker
        // QTRY_COMPARE spins the event loop, and that is what delivers the queued callback.
        QTRY_COMPARE(order, QStringList { u"notified"_qs });
    }

    void notifyOnAnEmptyGroupRunsAfterTheCurrentWork()
    {
        DispatchGroup group;
        bool ran = false;
        group.notify([&ran] { ran = true; });
        // Even on a group whose count is already zero, the callback is deferred rather than run
        // inside notify().
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
    }

    void waitReturnsWhenTheCountIsZero()
    {
        DispatchGroup group;
        group.enter();
        std::atomic<bool> left = false;
        // The worker leaves late, so that wait() has to block for it.
        std::unique_ptr<QThread> worker(QThread::create([group, &left]() mutable {
            QThread::msleep(50);
            left = true;
            group.leave();
        }));
        worker->start();
        group.wait();
        QVERIFY(left);
        worker->wait();
        group.wait(); // already drained: returns at once
    }

    void dispatchToMainRunsInOrder()
    {
        QList<int> seen;
        for (int i = 0; i < 5; ++i)
            dispatchToMain([&seen, i] { seen << i; });
        QTRY_COMPARE(seen, (QList<int> { 0, 1, 2, 3, 4 }));
    }
};

KESTRAVE_TEST_MAIN(TestDispatch)
#include "tst_dispatch.moc"
