/*
 * Keeps a deque of waiting requests for each client address and a round-robin list of addresses.
 * enqueue and release change counts under the mutex and then call startGranted. startGranted
 * collects the granted starts under the lock through grant() and runs them only after unlocking,
 * so a start may call enqueue or release without deadlocking.
 */
#include <service/ProbeQueue.h>

#include <algorithm>

ProbeQueue::ProbeQueue(int maximumInFlight)
    : m_maximumInFlight(maximumInFlight)
{
}

void ProbeQueue::enqueue(const QHostAddress &client, std::weak_ptr<void> alive, Start start)
{
    {
        const std::lock_guard lock(m_mutex);
        // An address joins m_turns only when it had nothing waiting, so it appears there at most
        // once.
        Client &entry = m_clients[client];
        if (entry.waiting.empty())
            m_turns.push_back(client);
        entry.waiting.push_back({ std::move(alive), std::move(start) });
    }
    startGranted();
}

void ProbeQueue::release(const QHostAddress &client)
{
    {
        const std::lock_guard lock(m_mutex);
        const auto entry = m_clients.find(client);
        // Releasing for an unknown address changes nothing.
        if (entry == m_clients.end())
            return;
        --entry->inFlight;
        --m_inFlight;
        if (entry->inFlight == 0 && entry->waiting.empty())
            m_clients.erase(entry);
    }
    startGranted();
}

int ProbeQueue::inFlight() const
{
    const std::lock_guard lock(m_mutex);
    return m_inFlight;
}

int ProbeQueue::waiting() const
{
    const std::lock_guard lock(m_mutex);
    int count = 0;
    // Expired requests stay queued until grant drops them, but they are not counted here.
    for (const Client &client : m_clients)
        count += int(std::count_if(client.waiting.begin(), client.waiting.end(),
            [](const Waiting &request) { return !request.alive.expired(); }));
    return count;
}

void ProbeQueue::startGranted()
{
    for (const Start &start : grant())
        start();
}

std::vector<ProbeQueue::Start> ProbeQueue::grant()
{
    const std::lock_guard lock(m_mutex);
    std::vector<Start> granted;
    // Round after round, each client with waiting requests may start one, until a round
    // starts none.
    for (bool startedAny = true; startedAny && !m_turns.empty();) {
        startedAny = false;
        // Each address queued when the round begins gets exactly one turn in it.
        for (std::size_t turn = m_turns.size(); turn > 0; --turn) {
            const QHostAddress address = m_turns.front();
            m_turns.pop_front();
            Client &client = m_clients[address];
            // Requests whose requester is gone are dropped here without taking a slot.
            while (!client.waiting.empty() && client.waiting.front().alive.expired())
                client.waiting.pop_front();
            if (!client.waiting.empty() && mayStart(client)) {
                granted.push_back(std::move(client.waiting.front().start));
                client.waiting.pop_front();
                ++client.inFlight;
                ++m_inFlight;
                startedAny = true;
            }
            if (!client.waiting.empty())
                m_turns.push_back(address);
            else if (client.inFlight == 0)
                m_clients.remove(address);
        }
    }
    return granted;
}
