#pragma once

#include <QHash>
#include <QHostAddress>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// The network a client address stands for when connections are counted and checks are
// shared: an IPv4 address alone, an IPv6 address's /64, since one IPv6 host may have
// millions of addresses.
QHostAddress clientNetworkOf(const QHostAddress &address);

// The connections the service holds, counted in all and per client network. A new
// connection past its own network's limit takes the place of that network's connection idle
// longest (waiting for a handshake, a request or to go away, not serving one), or is
// refused when all of them are busy. A new connection past the limit of all takes the place
// of a connection of the network that holds the most, idle longest or else busy the
// shortest time; when its own network holds nearly as many already, of its own connection
// idle longest, or it is refused. So no client locks others out, with idle connections or
// busy ones, and a newcomer is never refused for what others hold. Thread-safe.
class ConnectionRegistry
{
public:
    using Clock = std::chrono::steady_clock;
    using Close = std::function<void()>;

    ConnectionRegistry(int maximum, int maximumPerClient);

    // Registers connection `id`, idle from now. `close` ends it when it must make room for
    // another; it runs outside the registry's lock and must not call back synchronously.
    bool admit(quint64 id, const QHostAddress &client, Close close);
    void setIdle(quint64 id, bool idle);
    void remove(quint64 id);

    int count() const;

private:
    struct Entry
    {
        QHostAddress network;
        bool idle = true;
        Clock::time_point since; // of being idle or busy
        Close close;
    };

    // The connection of `network` to close first: idle longest, else, when `busyToo`,
    // busy the shortest time.
    std::optional<quint64> victimIn(const QHostAddress &network, bool busyToo) const;
    // The network that holds the most connections.
    QHostAddress largestNetwork() const;
    Close evict(quint64 id);
    void forget(QHash<quint64, Entry>::iterator entry);

    const int m_maximum;
    const int m_maximumPerClient;
    mutable std::mutex m_mutex;
    QHash<quint64, Entry> m_entries;
    QHash<QHostAddress, int> m_perNetwork;
};
