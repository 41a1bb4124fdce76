#include <service/EventLoops.h>

#include <algorithm>

#include <csignal>
#include <pthread.h>

namespace {

void run(boost::asio::io_context &context)
{
    // OpenSSL writes to sockets with write(), which raises SIGPIPE, fatal by default, on a
    // connection the client reset: blocked here, the write fails with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    context.run();
}

} // namespace

EventLoops::EventLoops(int count)
{
    for (int i = 0; i < std::max(1, count); ++i) {
        // Each loop is run by one thread (other threads still post to it).
        m_loops.push_back(std::make_unique<boost::asio::io_context>(1));
        m_work.push_back(boost::asio::make_work_guard(*m_loops.back()));
    }
    for (auto &loop : m_loops)
        m_threads.emplace_back([&context = *loop] { run(context); });
}

EventLoops::~EventLoops()
{
    stop();
}

boost::asio::io_context &EventLoops::next()
{
    return *m_loops[m_turn.fetch_add(1, std::memory_order_relaxed) % m_loops.size()];
}

void EventLoops::stop()
{
    for (auto &loop : m_loops)
        loop->stop();
    for (std::thread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    m_work.clear();
}

int loopsPerMachine()
{
    return int(std::max(1u, std::thread::hardware_concurrency()));
}
