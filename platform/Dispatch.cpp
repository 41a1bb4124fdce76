/*
 * Posts blocks to the main thread's event loop and keeps a count of work in progress that copies
 * of a group share; the leave() that brings the count to zero wakes every wait() and posts the
 * blocks queued by notify().
 */
#include <platform/Dispatch.h>

#include <QCoreApplication>
#include <QMutex>
#include <QWaitCondition>

#include <vector>

void dispatchToMain(std::function<void()> block)
{
    // A queued connection posts the block even when called on the main thread, so it runs later,
    // never inside the caller.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
}

struct DispatchGroup::State
{
    QMutex mutex;
    QWaitCondition drained;
    int count = 0;
    std::vector<std::function<void()>> waiting;
};

DispatchGroup::DispatchGroup()
    : m_state(std::make_shared<State>())
{
}

void DispatchGroup::enter()
{
    QMutexLocker locker(&m_state->mutex);
    ++m_state->count;
}

void DispatchGroup::leave()
{
    std::vector<std::function<void()>> ready;
    {
        QMutexLocker locker(&m_state->mutex);
        Q_ASSERT(m_state->count > 0);
        if (--m_state->count > 0)
            return;
        // The blocks are taken under the lock but posted after it is released.
        ready.swap(m_state->waiting);
        m_state->drained.wakeAll();
    }
    for (auto &block : ready)
        dispatchToMain(std::move(block));
}

void DispatchGroup::wait()
{
    QMutexLocker locker(&m_state->mutex);
    while (m_state->count > 0)
        m_state->drained.wait(&m_state->mutex);
}

void DispatchGroup::notify(std::function<void()> block)
{
    {
        QMutexLocker locker(&m_state->mutex);
        if (m_state->count > 0) {
            m_state->waiting.push_back(std::move(block));
            return;
        }
    }
    dispatchToMain(std::move(block));
}
