/*
 * Keeps each admitted connection as an entry keyed by its id, holding its client network, whether
 * it is idle and when that last changed, while m_perNetwork counts the entries of each network.
 * admit makes room by evicting under the mutex and runs the evicted connections' close callbacks
 * only after unlocking. forget keeps both hashes in step, dropping a network's count once it
 * reaches zero.
 */
#include <service/ConnectionRegistry.h>

QHostAddress clientNetworkOf(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // Zeroing the last eight bytes keeps the /64 prefix: 2001:db8::5:1 and 2001:db8::9 both become
    // 2001:db8::.
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), 0);
    return QHostAddress(bytes);
}

ConnectionRegistry::ConnectionRegistry(int maximum, int maximumPerClient)
    : m_maximum(maximum)
    , m_maximumPerClient(maximumPerClient)
{
}

bool ConnectionRegistry::admit(quint64 id, const QHostAddress &client, Close close)
{
    const QHostAddress network = clientNetworkOf(client);
    std::vector<Close> toClose;
    {
        const std::lock_guard lock(m_mutex);
        // Past its own network's limit, only an idle connection of that network may go; when all
        // of them are busy the newcomer is refused.
        if (m_perNetwork.value(network) >= m_maximumPerClient) {
            const auto victim = victimIn(network, false);
            if (!victim)
                return false;
            toClose.push_back(evict(*victim));
        }
        if (m_entries.size() >= m_maximum) {
            // Taking from a network that holds at most one more than the newcomer's own would
            // only trade places; clients that reconnect at once would take turns forever.
            const int own = m_perNetwork.value(network);
            const QHostAddress largest = largestNetwork();
            // With 3 of its own and 4 in the largest network, 3 + 1 < 4 fails, so one of its own
            // idle connections goes; with 5 in the largest, the largest gives one up. When its own
            // network is the largest, the test always fails.
            const bool takesFromLargest = own == 0 || own + 1 < m_perNetwork.value(largest);
            const auto victim = takesFromLargest ? victimIn(largest, true) : victimIn(network, false);
            if (!victim)
                return false;
            toClose.push_back(evict(*victim));
        }
        // Both checks may evict, so a single admit can close up to two connections.
        m_entries.insert(id, Entry { network, true, Clock::now(), std::move(close) });
        ++m_perNetwork[network];
    }
    for (const Close &closeVictim : toClose)
        closeVictim();
    return true;
}

void ConnectionRegistry::setIdle(quint64 id, bool idle)
{
    const std::lock_guard lock(m_mutex);
    const auto entry = m_entries.find(id);
    if (entry != m_entries.end() && entry->idle != idle) {
        entry->idle = idle;
        entry->since = Clock::now();
    }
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

std::optional<quint64> ConnectionRegistry::victimIn(const QHostAddress &network, bool busyToo) const
{
    std::optional<quint64> idle;
    std::optional<quint64> busy;
    // Starting from max and min, the smallest `since` wins among idle entries and the largest
    // among busy ones.
    Clock::time_point idleSince = Clock::time_point::max();
    Clock::time_point busySince = Clock::time_point::min();
    for (auto entry = m_entries.cbegin(); entry != m_entries.cend(); ++entry) {
        if (entry->network != network)
            continue;
        if (entry->idle && entry->since < idleSince) {
            idleSince = entry->since;
            idle = entry.key();
        } else if (!entry->idle && entry->since > busySince) {
            busySince = entry->since;
            busy = entry.key();
        }
    }
    // An idle victim is always preferred; a busy one counts only when `busyToo` is set.
    return idle ? idle : (busyToo ? busy : std::nullopt);
}

QHostAddress ConnectionRegistry::largestNetwork() const
{
    QHostAddress largest;
    int most = 0;
    for (auto network = m_perNetwork.cbegin(); network != m_perNetwork.cend(); ++network) {
        if (network.value() > most) {
            most = network.value();
            largest = network.key();
        }
    }
    return largest;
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
    const auto count = m_perNetwork.find(entry->network);
    // Every entry's network was counted by admit, so the count is at least one here.
    if (--*count == 0)
        m_perNetwork.erase(count);
    m_entries.erase(entry);
}
