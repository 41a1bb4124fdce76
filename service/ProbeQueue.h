#pragma once

#include <QHash>
#include <QHostAddress>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Grants inspection slots, at most a fixed number at once, shared between client
// addresses: a client may start another inspection only while its own running ones plus
// all running ones stay below the maximum. A lone client so holds at most half of the
// slots, and however they are shared, a client that runs none finds one free. Waiting
// requests take turns between clients, in arrival order for each. Thread-safe.
class ProbeQueue
{
public:
    // Runs when the slot is granted, outside the queue's lock; whoever ran the inspection
    // gives the slot back with release().
    using Start = std::function<void()>;

    explicit ProbeQueue(int maximumInFlight);

    // Queues a request; it is dropped, without taking a slot, once `alive` has expired.
    void enqueue(const QHostAddress &client, std::weak_ptr<void> alive, Start start);
    void release(const QHostAddress &client);

    int inFlight() const;
    // Requests waiting for a slot whose requester is still there.
    int waiting() const;

private:
    struct Waiting
    {
        std::weak_ptr<void> alive;
        Start start;
    };
    struct Client
    {
        int inFlight = 0;
        std::deque<Waiting> waiting;
    };

    std::vector<Start> grant();
    bool mayStart(const Client &client) const { return m_inFlight + client.inFlight < m_maximumInFlight; }
    void startGranted();

    const int m_maximumInFlight;
    mutable std::mutex m_mutex;
    int m_inFlight = 0;
    QHash<QHostAddress, Client> m_clients;
    std::deque<QHostAddress> m_turns; // clients with waiting requests, next first
};
