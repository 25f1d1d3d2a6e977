#pragma once
// Slow work (a folder walk) on a thread of its own, its result handed back to
// the thread that owns the mailbox through that thread's event loop, or by
// settle(). The thread is never joined: a result that comes after the mailbox
// is gone is dropped.
#include <chrono>
#include <functional>
#include <memory>

namespace kelvro {

class Mailbox {
public:
    Mailbox();
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Runs work on a new thread; the function it returns runs later on the
    // mailbox's thread. work must own everything it touches. When the system
    // gives no thread, work runs at once on this thread instead (an exception
    // from it then comes out of run()); its result still comes later.
    void run(std::function<std::function<void()>()> work);
    // Waits up to `limit` for the work still running, then runs on this
    // thread the results that have come; true when none is left running.
    bool settle(std::chrono::milliseconds limit);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace kelvro
