#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// One event loop per thread, each on its own thread, running until destruction, with SIGPIPE
// blocked. Work is
// spread over them in turn; everything a connection does stays on the loop that took it, so
// no state of a connection is ever touched by two threads.
class EventLoops
{
public:
    using Executor = boost::asio::any_io_executor;

    explicit EventLoops(int count);
    ~EventLoops();
    EventLoops(const EventLoops &) = delete;
    EventLoops &operator=(const EventLoops &) = delete;

    // The loop whose turn it is.
    boost::asio::io_context &next();
    boost::asio::io_context &first() { return *m_loops.front(); }
    int size() const { return int(m_loops.size()); }

    // Stops every loop and waits for their threads; handlers not run yet are dropped.
    void stop();

private:
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    std::vector<std::unique_ptr<boost::asio::io_context>> m_loops;
    std::vector<WorkGuard> m_work;
    std::vector<std::thread> m_threads;
    std::atomic<unsigned> m_turn { 0 };
};

// One loop per core of the machine.
int loopsPerMachine();
