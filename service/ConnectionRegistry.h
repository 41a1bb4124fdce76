#pragma once

#include <QHash>
#include <QHostAddress>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// The connections the service holds, counted in all and per client address. When a new
// connection would pass either limit, it makes room by closing the connection in that
// scope that has been idle longest (waiting for a handshake, a request or to go away, not
// serving one); a client can thus neither lock others out with idle connections nor be
// locked out. Only when every connection in scope is busy is the new one refused.
// Thread-safe.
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
        QHostAddress client;
        std::optional<Clock::time_point> idleSince;
        Close close;
    };

    // The connection idle longest, among those of `client` or, without one, among all.
    std::optional<quint64> longestIdle(const std::optional<QHostAddress> &client) const;
    Close evict(quint64 id);
    void forget(QHash<quint64, Entry>::iterator entry);

    const int m_maximum;
    const int m_maximumPerClient;
    mutable std::mutex m_mutex;
    QHash<quint64, Entry> m_entries;
    QHash<QHostAddress, int> m_perClient;
};
