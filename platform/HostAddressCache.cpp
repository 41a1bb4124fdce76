#include <platform/HostAddressCache.h>

using Clock = std::chrono::steady_clock;

HostAddressCache::HostAddressCache(boost::asio::io_context &io)
    : m_resolver(io)
{
}

void HostAddressCache::lookUp(const std::string &host, quint16 port, Found found)
{
    const Key key { host, port };
    Entry &entry = m_entries[key];
    if (!entry.addresses.empty() && Clock::now() < entry.freshUntil)
        return found({}, entry.addresses);
    entry.waiting.push_back(std::move(found));
    if (entry.waiting.size() == 1)
        lookUpNow(key);
}

void HostAddressCache::lookUpNow(const Key &key)
{
    // Every address the name has: a machine whose only network is its loopback must still
    // reach "localhost", which a lookup for configured address families alone may not give.
    m_resolver.async_resolve(key.first, std::to_string(key.second),
        boost::asio::ip::resolver_base::numeric_service,
        [this, key](const boost::system::error_code &error, const Addresses &addresses) {
            Entry &entry = m_entries[key];
            entry.addresses = error ? Addresses() : addresses;
            entry.freshUntil = Clock::now() + lifetime;
            for (const Found &found : std::exchange(entry.waiting, {}))
                found(error, addresses);
        });
}
