#pragma once

#include <functional>
#include <memory>

// The main queue is the Qt event loop of the main thread.
void dispatchToMain(std::function<void()> block);

// Counts work in progress; blocks registered with notify() run on the main queue once
// every enter() has been matched by a leave(). Copies share one count.
class DispatchGroup
{
public:
    DispatchGroup();

    void enter();
    void leave();
    // Blocks until the count is zero; returns at once when it already is.
    void wait();
    void notify(std::function<void()> block);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
