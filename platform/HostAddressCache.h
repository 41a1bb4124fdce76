#pragma once

#include <QtGlobal>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The addresses of the hosts a session connects to. One lookup per host and port at a time,
// its addresses kept for a while: a burst of new connections to one host asks once, not once
// a connection. Lookups of different hosts run one after another on the resolver's single
// thread. Used on the session's I/O thread only.
class HostAddressCache
{
public:
    using Addresses = boost::asio::ip::tcp::resolver::results_type;
    using Found = std::function<void(const boost::system::error_code &error, const Addresses &addresses)>;

    // How long a lookup's addresses are used.
    static constexpr std::chrono::seconds lifetime { 60 };

    explicit HostAddressCache(boost::asio::io_context &io);

    // Calls `found` with the host's addresses, or with the lookup's error, which is not kept.
    void lookUp(const std::string &host, quint16 port, Found found);

private:
    using Key = std::pair<std::string, quint16>;
    struct Entry
    {
        Addresses addresses;
        std::chrono::steady_clock::time_point freshUntil;
        std::vector<Found> waiting; // while a lookup runs
    };

    void lookUpNow(const Key &key);

    boost::asio::ip::tcp::resolver m_resolver;
    std::map<Key, Entry> m_entries;
};
