#include "platform/system/mailbox.h"

#include <QObject>
#include <mutex>
#include <thread>

namespace kelvro {

struct Mailbox::Shared {
    std::mutex m;
    bool closed = false;
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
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
    std::thread([shared = shared_, work = std::move(work)] {
        std::function<void()> done = work();
        // Posting under the lock: the receiver cannot be destroyed meanwhile.
        std::lock_guard lock(shared->m);
        if (!shared->closed)
            QMetaObject::invokeMethod(shared->receiver.get(), std::move(done), Qt::QueuedConnection);
    }).detach();
}

}  // namespace kelvro
