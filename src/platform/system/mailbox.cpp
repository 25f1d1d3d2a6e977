#include "platform/system/mailbox.h"

#include "platform/system/threads.h"

#include <QObject>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

namespace kelvro {

struct Mailbox::Shared : std::enable_shared_from_this<Shared> {
    std::mutex m;
    std::condition_variable finished;
    bool closed = false;
    int running = 0;
    std::deque<std::function<void()>> ready;
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();

    // Work has ended: its result (if any) goes to the owner's thread.
    void end(std::function<void()> done)
    {
        // Posting under the lock: the receiver cannot be destroyed meanwhile.
        std::lock_guard lock(m);
        --running;
        finished.notify_all();
        if (closed || !done)
            return;
        ready.push_back(std::move(done));
        QMetaObject::invokeMethod(receiver.get(), [this, self = shared_from_this()] { deliver(); },
                                  Qt::QueuedConnection);
    }

    // On the owner's thread: the results in the order their work ended.
    void deliver()
    {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(m);
                if (ready.empty())
                    return;
                next = std::move(ready.front());
                ready.pop_front();
            }
            next();
        }
    }
};

Mailbox::Mailbox() : shared_(std::make_shared<Shared>()) {}

Mailbox::~Mailbox()
{
    std::unique_ptr<QObject> receiver;
    {
        std::lock_guard lock(shared_->m);
        shared_->closed = true;
        receiver = std::move(shared_->receiver);
    }
    // Its destruction drops the results already posted to it.
}

void Mailbox::run(std::function<std::function<void()>()> work)
{
    {
        std::lock_guard lock(shared_->m);
        ++shared_->running;
    }
    auto task = std::make_shared<std::function<std::function<void()>()>>(std::move(work));
    auto finish = [shared = shared_, task] {
        std::function<void()> done;
        try {
            done = (*task)();
        } catch (...) {
            shared->end(nullptr);
            throw;
        }
        shared->end(std::move(done));
    };
    try {
        startDetached(finish);
    } catch (const std::system_error&) {
        // The system gives no thread: the work runs here, the window waiting
        // for it as it would for a walk of its own.
        finish();
    }
}

bool Mailbox::settle(std::chrono::milliseconds limit)
{
    bool idle = false;
    {
        std::unique_lock lock(shared_->m);
        idle = shared_->finished.wait_for(lock, limit, [this] { return shared_->running == 0; });
    }
    shared_->deliver();
    return idle;
}

}  // namespace kelvro
