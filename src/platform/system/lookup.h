#pragma once
// File-system lookups that the window thread may wait for. A lookup on a
// stalled mount (a hard network mount whose server is gone, a hung USB disk)
// blocks its thread until the mount answers, often beyond SIGKILL, so each
// runs on a thread of its own that is abandoned, never joined, once the
// deadline has passed; it ends by itself when the mount answers.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvro {

// How long one path's file system may take to answer before the path counts
// as missing: 5 s by default, which a disk waking from standby still meets.
std::chrono::milliseconds lookupDeadline();
void setLookupDeadline(std::chrono::milliseconds deadline);

// isRegularFile() of every path. A path whose file system does not answer by
// the deadline counts as no file, and so does every later path on the same
// mount, so one dead mount costs one deadline, not one per entry.
// With needDelimiter, a path without a folder delimiter counts as no file.
std::vector<char> regularFileFlags(const std::vector<std::string>& paths, bool needDelimiter = false);

struct FlagJob;

// regularFileFlags() begun on worker threads, for a caller with other work to
// do meanwhile. The paths must stay as they are until flags() has returned.
class ExistenceCheck {
public:
    explicit ExistenceCheck(const std::vector<std::string>& paths, bool needDelimiter = false);
    ~ExistenceCheck();
    ExistenceCheck(const ExistenceCheck&) = delete;
    ExistenceCheck& operator=(const ExistenceCheck&) = delete;

    // Waits for the answers, the deadline counted from each lookup's start.
    // Call once.
    std::vector<char> flags();

private:
    std::shared_ptr<FlagJob> job_;
};

// regularFileFlags() of one path.
bool isRegularFileInTime(const std::string& path);

// The mount point that holds the path (by its text; links are not followed),
// read from the kernel's mount table without a lookup on that mount.
std::string mountPointOf(const std::string& path);

// Runs call on a thread of its own and returns its result if it comes by the
// deadline; else nothing, and the thread finishes on its own. The call must
// own everything it touches.
template <class T>
std::optional<T> callInTime(std::function<T()> call, std::chrono::milliseconds deadline)
{
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        std::optional<T> result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call = std::move(call)] {
        T value = call();
        {
            std::lock_guard lock(shared->m);
            shared->result = std::move(value);
        }
        shared->cv.notify_all();
    }).detach();
    std::unique_lock lock(shared->m);
    shared->cv.wait_for(lock, deadline, [&] { return shared->result.has_value(); });
    return shared->result;
}

}  // namespace kelvro
