#pragma once
// Slow work (a folder walk) on a thread of its own, its result handed back to
// the thread that owns the mailbox through that thread's event loop. The
// thread is never joined: a close does not wait for it, and a result that
// comes after the mailbox is gone is dropped.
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
    // mailbox's thread. work must own everything it touches.
    void run(std::function<std::function<void()>()> work);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace kelvro
