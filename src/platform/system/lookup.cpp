#include "platform/system/lookup.h"

#include "platform/system/files.h"
#include "platform/system/text.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace kelvro {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> deadlineMs {5000};

// Mount points in /proc/self/mountinfo escape blanks and the like as \ooo.
std::string unescapeMountField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool isUnder(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

// Owned by the check and by its workers, so that an abandoned worker still
// finds everything it reads when its lookup returns. The paths are the
// caller's: read only under the lock, by a worker of the current generation,
// so only while the check runs; each worker looks up its own copy of one.
struct FlagJob {
    // One worker's share of the paths, [next, end). A stalled worker is
    // replaced by a new generation that goes on after the path it was stuck on.
    struct Lane {
        std::size_t next = 0;
        std::size_t end = 0;
        unsigned generation = 0;
        Clock::time_point since;
        bool busy = true;
    };

    const std::vector<std::string>* paths = nullptr;
    bool needDelimiter = false;
    std::vector<char> flags;
    std::vector<std::string> deadMounts;
    std::vector<Lane> lanes;
    std::mutex m;
    std::condition_variable cv;

    bool onDeadMount(const std::string& path) const
    {
        if (deadMounts.empty())
            return false;
        const std::string full = expandedPath(path);
        for (const std::string& mount : deadMounts)
            if (isUnder(full, mount))
                return true;
        return false;
    }
};

namespace {

// One lock a path: it records the last answer and hands out the next path.
void checkLane(const std::shared_ptr<FlagJob>& job, std::size_t k, unsigned generation)
{
    std::string path;
    bool answered = false;
    bool regular = false;
    for (;;) {
        bool skip = false;
        {
            std::lock_guard lock(job->m);
            FlagJob::Lane& lane = job->lanes[k];
            if (lane.generation != generation)
                return;
            if (answered) {
                job->flags[lane.next] = regular;
                ++lane.next;
            }
            lane.since = Clock::now();
            if (lane.next == lane.end) {
                lane.busy = false;
                job->cv.notify_all();
                return;
            }
            path.assign((*job->paths)[lane.next]);
            skip = job->onDeadMount(path);
        }
        regular = !skip && (!job->needDelimiter || containsPathDelimiter(path)) && isRegularFile(path);
        answered = true;
    }
}

void startLane(const std::shared_ptr<FlagJob>& job, std::size_t k)
{
    const unsigned generation = job->lanes[k].generation;
    std::thread([job, k, generation] { checkLane(job, k, generation); }).detach();
}

// Called with the job locked: the lane's path counts as missing, its mount
// as dead, and a new worker takes over from the next path.
void abandonStalled(const std::shared_ptr<FlagJob>& job, std::size_t k)
{
    FlagJob::Lane& lane = job->lanes[k];
    job->flags[lane.next] = 0;
    job->deadMounts.push_back(mountPointOf(expandedPath((*job->paths)[lane.next])));
    ++lane.next;
    ++lane.generation;
    lane.since = Clock::now();
    startLane(job, k);
}

// Waits until every lane is done, replacing each worker that has been stuck
// on one path for the deadline.
void superviseLanes(const std::shared_ptr<FlagJob>& job, Clock::duration deadline)
{
    std::unique_lock lock(job->m);
    for (;;) {
        bool busy = false;
        auto wake = Clock::time_point::max();
        const auto now = Clock::now();
        for (std::size_t k = 0; k < job->lanes.size(); ++k) {
            FlagJob::Lane& lane = job->lanes[k];
            if (!lane.busy)
                continue;
            busy = true;
            if (lane.next < lane.end && now - lane.since >= deadline)
                abandonStalled(job, k);
            wake = std::min(wake, lane.since + deadline);
        }
        if (!busy)
            return;
        job->cv.wait_until(lock, std::max(wake, now + std::chrono::milliseconds(1)));
    }
}

}  // namespace

std::chrono::milliseconds lookupDeadline()
{
    return std::chrono::milliseconds(deadlineMs.load());
}

void setLookupDeadline(std::chrono::milliseconds deadline)
{
    deadlineMs = deadline.count();
}

std::string mountPointOf(const std::string& path)
{
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::string best = "/";
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount;
        if (!(fields >> id >> parent >> device >> root >> mount))
            continue;
        mount = unescapeMountField(mount);
        if (mount.size() > best.size() && isUnder(path, mount))
            best = mount;
    }
    return best;
}

ExistenceCheck::ExistenceCheck(const std::vector<std::string>& paths, bool needDelimiter)
    : job_(std::make_shared<FlagJob>())
{
    const std::size_t n = paths.size();
    job_->paths = &paths;
    job_->needDelimiter = needDelimiter;
    job_->flags.assign(n, 0);
    // The checks wait on the kernel's path lookup; a second worker halves a
    // long list's wait.
    const std::size_t lanes = n >= 4096 && std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    for (std::size_t k = 0; k < lanes && n > 0; ++k) {
        FlagJob::Lane lane;
        lane.next = n * k / lanes;
        lane.end = n * (k + 1) / lanes;
        lane.since = Clock::now();
        job_->lanes.push_back(lane);
    }
    std::lock_guard lock(job_->m);
    try {
        for (std::size_t k = 0; k < job_->lanes.size(); ++k)
            startLane(job_, k);
    } catch (...) {
        // No destructor runs for this check: the workers already started
        // must stop reading the caller's paths now.
        for (FlagJob::Lane& lane : job_->lanes)
            ++lane.generation;
        job_->paths = nullptr;
        throw;
    }
}

ExistenceCheck::~ExistenceCheck()
{
    if (!job_)
        return;
    try {
        flags();
    } catch (...) {
        // A worker that could not be started: the rest go unanswered, and
        // none of them reads the caller's paths from now on.
        std::lock_guard lock(job_->m);
        for (FlagJob::Lane& lane : job_->lanes)
            ++lane.generation;
        job_->paths = nullptr;
    }
}

std::vector<char> ExistenceCheck::flags()
{
    superviseLanes(job_, lookupDeadline());
    std::vector<char> out;
    {
        std::lock_guard lock(job_->m);
        job_->paths = nullptr;
        out = std::move(job_->flags);
    }
    // Unlocked first: the last reference may free the job and its mutex.
    job_.reset();
    return out;
}

std::vector<char> regularFileFlags(const std::vector<std::string>& paths, bool needDelimiter)
{
    return ExistenceCheck(paths, needDelimiter).flags();
}

bool isRegularFileInTime(const std::string& path)
{
    return regularFileFlags({path}).front() != 0;
}

}  // namespace kelvro
