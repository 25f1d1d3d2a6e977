#include "platform/system/mailbox.h"

#include "platform/system/threads.h"

#include <QObject>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace kelvro {

struct Mailbox::Shared {
    std::mutex m;
    std::condition_variable finished;
    bool closed = false;
    int running = 0;
    std::deque<std::function<void()>> ready;
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();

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
    startDetached([shared = shared_, work = std::move(work)] {
        std::function<void()> done = work();
        // Posting under the lock: the receiver cannot be destroyed meanwhile.
        std::lock_guard lock(shared->m);
        --shared->running;
        shared->finished.notify_all();
        if (shared->closed)
            return;
        shared->ready.push_back(std::move(done));
        QMetaObject::invokeMethod(shared->receiver.get(), [shared] { shared->deliver(); }, Qt::QueuedConnection);
    });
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
