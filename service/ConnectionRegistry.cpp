#include <service/ConnectionRegistry.h>

ConnectionRegistry::ConnectionRegistry(int maximum, int maximumPerClient)
    : m_maximum(maximum)
    , m_maximumPerClient(maximumPerClient)
{
}

bool ConnectionRegistry::admit(quint64 id, const QHostAddress &client, Close close)
{
    std::vector<Close> toClose;
    {
        const std::lock_guard lock(m_mutex);
        if (m_perClient.value(client) >= m_maximumPerClient) {
            const auto victim = longestIdle(client);
            if (!victim)
                return false;
            toClose.push_back(evict(*victim));
        }
        if (m_entries.size() >= m_maximum) {
            const auto victim = longestIdle(std::nullopt);
            if (!victim)
                return false;
            toClose.push_back(evict(*victim));
        }
        m_entries.insert(id, Entry { client, Clock::now(), std::move(close) });
        ++m_perClient[client];
    }
    for (const Close &closeVictim : toClose)
        closeVictim();
    return true;
}

void ConnectionRegistry::setIdle(quint64 id, bool idle)
{
    const std::lock_guard lock(m_mutex);
    const auto entry = m_entries.find(id);
    if (entry != m_entries.end())
        entry->idleSince = idle ? std::optional(Clock::now()) : std::nullopt;
}

void ConnectionRegistry::remove(quint64 id)
{
    const std::lock_guard lock(m_mutex);
    const auto entry = m_entries.find(id);
    if (entry != m_entries.end())
        forget(entry);
}

int ConnectionRegistry::count() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

std::optional<quint64> ConnectionRegistry::longestIdle(const std::optional<QHostAddress> &client) const
{
    std::optional<quint64> found;
    std::optional<Clock::time_point> since;
    for (auto entry = m_entries.cbegin(); entry != m_entries.cend(); ++entry) {
        if (!entry->idleSince || (client && entry->client != *client))
            continue;
        if (!since || *entry->idleSince < *since) {
            since = entry->idleSince;
            found = entry.key();
        }
    }
    return found;
}

ConnectionRegistry::Close ConnectionRegistry::evict(quint64 id)
{
    const auto entry = m_entries.find(id);
    Close close = std::move(entry->close);
    // Counted out at once, so that the room is there for the new connection now.
    forget(entry);
    return close;
}

void ConnectionRegistry::forget(QHash<quint64, Entry>::iterator entry)
{
    const auto count = m_perClient.find(entry->client);
    if (--*count == 0)
        m_perClient.erase(count);
    m_entries.erase(entry);
}
