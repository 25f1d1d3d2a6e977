#include "platform/system/lookup.h"

#include "platform/system/files.h"
#include "platform/system/text.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <thread>
#include <unistd.h>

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

std::string folderOf(const std::string& real)
{
    const std::size_t slash = real.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : real.substr(0, slash);
}

// The places (real paths: no links, no "." or "..") whose lookup did not
// return by its deadline. The text of a real path tells what lies under it,
// with no lookup that could stall.
class DeadPlaces {
public:
    bool covers(const std::string& real)
    {
        if (count_.load(std::memory_order_acquire) == 0)
            return false;
        std::lock_guard lock(m_);
        for (const std::string& place : places_)
            if (isUnder(real, place))
                return true;
        return false;
    }

    // A second place in the same folder of one mount that does not answer
    // makes the folder dead: a share whose root still answers from its cache
    // costs two deadlines, not one per album. A slow file alone, or two
    // mounts side by side, take nothing else with them.
    void add(const std::string& place)
    {
        const std::string folder = folderOf(place);
        const bool widen = folder != place && isUnder(folder, mountPointOf(place));
        std::lock_guard lock(m_);
        if (widen)
            for (const std::string& other : places_)
                if (other != place && folderOf(other) == folder) {
                    places_.push_back(folder);
                    break;
                }
        places_.push_back(place);
        count_.store(places_.size(), std::memory_order_release);
    }

    // The place answered: it and the places that hold it answer again.
    // Places under it have threads of their own waiting for them.
    void answered(const std::string& place)
    {
        std::lock_guard lock(m_);
        std::erase_if(places_, [&place](const std::string& p) { return isUnder(place, p); });
        count_.store(places_.size(), std::memory_order_release);
    }

private:
    std::mutex m_;
    std::vector<std::string> places_;
    std::atomic<std::size_t> count_ {0};
};

// No destructor: an abandoned lookup may return while the program exits.
DeadPlaces& deadPlaces()
{
    static DeadPlaces* places = new DeadPlaces;
    return *places;
}

// Components of text, last first, ready to be taken from the back; "." and
// empty ones left out.
void pushComponents(std::vector<std::string>& pending, std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t slash = text.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view name = text.substr(begin, end - begin);
        if (!name.empty() && name != ".")
            pending.emplace_back(name);
        if (slash == std::string_view::npos)
            break;
        end = slash;
    }
}

// A path that must name a folder: one that ends in a delimiter, "." or "..".
bool namesFolder(std::string_view text)
{
    if (text.empty())
        return false;
    if (text.back() == '/')
        return true;
    const std::size_t slash = text.rfind('/');
    const std::string_view last = text.substr(slash == std::string_view::npos ? 0 : slash + 1);
    return last == "." || last == "..";
}

std::optional<std::string> readLink(const std::string& path)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        if (target.size() > PATH_MAX)
            return std::nullopt;
        target.resize(target.size() * 2);
    }
}

}  // namespace

bool isUnderDeadPlace(const std::string& real)
{
    return deadPlaces().covers(real);
}

// ---- LookupWatch -----------------------------------------------------------

void LookupWatch::enter(const std::string& place)
{
    std::lock_guard lock(m_);
    place_ = &place;
}

void LookupWatch::leave()
{
    std::lock_guard lock(m_);
    place_ = nullptr;
    if (!dead_.empty()) {
        deadPlaces().answered(dead_);
        dead_.clear();
    }
}

bool LookupWatch::abandoned() const
{
    return abandoned_.load(std::memory_order_acquire);
}

void LookupWatch::abandon()
{
    std::lock_guard lock(m_);
    abandoned_.store(true, std::memory_order_release);
    if (place_ && dead_.empty()) {
        dead_ = *place_;
        deadPlaces().add(dead_);
    }
}

// ---- PathResolver ----------------------------------------------------------

// Takes the pending components one at a time from real (a path without links)
// on. Each call on a component is made through the watch, after making sure
// the component is not under a dead place: only a call on a place not known
// to be dead can stall, and it is then the place the watch names. "looked":
// st already holds real's lstat().
PathResolver::Found PathResolver::walk(std::string& real, std::vector<std::string>& pending, struct stat& st,
                                       bool looked)
{
    int links = 0;
    while (!pending.empty()) {
        std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == "..") {
            // real has no links: its folder is its text's folder.
            real = folderOf(real);
            looked = false;
            continue;
        }
        const std::size_t length = real.size();
        if (real.back() != '/')
            real += '/';
        real += name;
        if (const Found found = look(real, st); found != Found::Yes)
            return found;
        if (S_ISLNK(st.st_mode)) {
            constexpr int kMaxLinks = 40;  // as the kernel's ELOOP
            const std::optional<std::string> target = watch_.on(real, [&] { return readLink(real); });
            if (watch_.abandoned())
                return Found::NoAnswer;
            if (!target || target->empty() || ++links > kMaxLinks)
                return Found::No;
            real.erase(length);
            if (target->front() == '/')
                real = "/";
            pushComponents(pending, *target);
            looked = false;
            continue;
        }
        looked = true;
        if (!pending.empty() && !S_ISDIR(st.st_mode))
            return Found::No;
    }
    return looked ? Found::Yes : look(real, st);
}

PathResolver::Found PathResolver::look(const std::string& real, struct stat& st)
{
    if (deadPlaces().covers(real))
        return Found::NoAnswer;
    const int rc = watch_.on(real, [&] { return ::lstat(real.c_str(), &st); });
    if (watch_.abandoned())
        return Found::NoAnswer;
    return rc == 0 ? Found::Yes : Found::No;
}

// Resolves the folder of path into real, keeping the last folder resolved:
// a playlist holds many files of each folder. whole: the path names a
// folder itself, resolved whole into real, with st its lstat().
PathResolver::Found PathResolver::folder(const std::string& path, std::string& real, std::string& name, bool& whole,
                                         struct stat& st)
{
    const std::string full = expandedPath(path);
    std::vector<std::string> pending;
    whole = namesFolder(full);
    if (whole) {
        real = "/";
        pushComponents(pending, full);
        const Found found = walk(real, pending, st, false);
        return found == Found::Yes && !S_ISDIR(st.st_mode) ? Found::No : found;
    }
    const std::size_t slash = full.rfind('/');
    if (slash == std::string::npos)
        return Found::No;
    name = full.substr(slash + 1);
    const std::string text = full.substr(0, slash);
    if (text != folderText_ || folderReal_.empty()) {
        real = "/";
        pushComponents(pending, text);
        const Found found = walk(real, pending, st, false);
        if (found != Found::Yes)
            return found;
        if (!S_ISDIR(st.st_mode))
            return Found::No;
        folderText_ = text;
        folderReal_ = real;
    }
    real = folderReal_;
    return Found::Yes;
}

PathResolver::Found PathResolver::resolve(const std::string& path, std::string& real, struct stat& st)
{
    if (path.empty())
        return Found::No;
    // Most paths of a list are files of the folder resolved last: one lstat()
    // and no copies of the path, unless the file is a link.
    if (path.front() == '/' && !folderReal_.empty()) {
        const std::size_t slash = path.rfind('/');
        const std::string_view name = std::string_view(path).substr(slash + 1);
        if (slash == folderText_.size() && path.compare(0, slash, folderText_) == 0 && !name.empty() && name != "." &&
            name != "..") {
            real.assign(folderReal_);
            if (real.back() != '/')
                real += '/';
            real += name;
            const Found found = look(real, st);
            if (found != Found::Yes || !S_ISLNK(st.st_mode))
                return found;
        }
    }
    std::string name;
    bool whole = false;
    const Found found = folder(path, real, name, whole, st);
    if (found != Found::Yes || whole)
        return found;
    std::vector<std::string> pending {name};
    return walk(real, pending, st, false);
}

PathResolver::Found PathResolver::resolveFolderOf(const std::string& path, std::string& real)
{
    if (path.empty())
        return Found::No;
    std::string name;
    bool whole = false;
    struct stat st {};
    const Found found = folder(path, real, name, whole, st);
    if (found == Found::Yes && !whole) {
        if (real.back() != '/')
            real += '/';
        real += name;
    }
    return found;
}

// ---- Existence checks ------------------------------------------------------

namespace {

constexpr char kNo = 0;
constexpr char kYes = 1;
constexpr char kNoAnswer = 2;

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
        std::shared_ptr<LookupWatch> watch = std::make_shared<LookupWatch>();
    };

    const std::vector<std::string>* paths = nullptr;
    bool needDelimiter = false;
    std::vector<char> answers;
    std::vector<Lane> lanes;
    std::mutex m;
    std::condition_variable cv;
};

namespace {

// real: room for the resolved path, kept from one path to the next.
char regularAnswer(PathResolver& resolver, const std::string& path, bool needDelimiter, std::string& real)
{
    if (needDelimiter && !containsPathDelimiter(path))
        return kNo;
    struct stat st {};
    switch (resolver.resolve(path, real, st)) {
    case PathResolver::Found::Yes:
        return S_ISREG(st.st_mode) ? kYes : kNo;
    case PathResolver::Found::No:
        return kNo;
    case PathResolver::Found::NoAnswer:
        break;
    }
    return kNoAnswer;
}

// One lock a path: it records the last answer and hands out the next path.
void checkLane(const std::shared_ptr<FlagJob>& job, std::size_t k, unsigned generation,
               std::shared_ptr<LookupWatch> watch)
{
    PathResolver resolver(*watch);
    std::string path;
    std::string real;
    bool answered = false;
    char answer = kNo;
    for (;;) {
        {
            std::lock_guard lock(job->m);
            FlagJob::Lane& lane = job->lanes[k];
            if (lane.generation != generation)
                return;
            if (answered) {
                job->answers[lane.next] = answer;
                ++lane.next;
            }
            lane.since = Clock::now();
            if (lane.next == lane.end) {
                lane.busy = false;
                job->cv.notify_all();
                return;
            }
            path.assign((*job->paths)[lane.next]);
        }
        answer = regularAnswer(resolver, path, job->needDelimiter, real);
        answered = true;
    }
}

void startLane(const std::shared_ptr<FlagJob>& job, std::size_t k)
{
    const unsigned generation = job->lanes[k].generation;
    std::thread([job, k, generation, watch = job->lanes[k].watch] { checkLane(job, k, generation, watch); }).detach();
}

// Called with the job locked: the lane's path did not answer, the place its
// worker waits on counts as dead, and a new worker takes over from the next
// path.
void abandonStalled(const std::shared_ptr<FlagJob>& job, std::size_t k)
{
    FlagJob::Lane& lane = job->lanes[k];
    job->answers[lane.next] = kNoAnswer;
    lane.watch->abandon();
    lane.watch = std::make_shared<LookupWatch>();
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

// Runs call on a thread of its own with a watch and a resolver; its answer if
// it comes by the deadline, else nothing, and the place the thread waits on
// counts as dead. call answers nothing itself for a path under a dead place.
template <class T>
std::optional<T> onPathInTime(std::function<std::optional<T>(LookupWatch&, PathResolver&)> call,
                              std::chrono::milliseconds deadline)
{
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::optional<T> result;
        LookupWatch watch;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, call = std::move(call)] {
        PathResolver resolver(shared->watch);
        std::optional<T> value = call(shared->watch, resolver);
        {
            std::lock_guard lock(shared->m);
            shared->result = std::move(value);
            shared->done = true;
        }
        shared->cv.notify_all();
    }).detach();
    std::unique_lock lock(shared->m);
    if (!shared->cv.wait_for(lock, deadline, [&] { return shared->done; })) {
        shared->watch.abandon();
        return std::nullopt;
    }
    return std::move(shared->result);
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
    job_->answers.assign(n, kNo);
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
        states();
    } catch (...) {
        // A worker that could not be started: the rest go unanswered, and
        // none of them reads the caller's paths from now on.
        std::lock_guard lock(job_->m);
        for (FlagJob::Lane& lane : job_->lanes)
            ++lane.generation;
        job_->paths = nullptr;
    }
}

std::vector<FileState> ExistenceCheck::states()
{
    superviseLanes(job_, lookupDeadline());
    std::vector<char> answers;
    {
        std::lock_guard lock(job_->m);
        job_->paths = nullptr;
        answers = std::move(job_->answers);
    }
    // Only now, with no guard left on its lock: the workers may hold the
    // job no longer.
    job_.reset();
    std::vector<FileState> out;
    out.reserve(answers.size());
    for (const char a : answers)
        out.push_back(a == kYes ? FileState::Regular : a == kNo ? FileState::NotRegular : FileState::NoAnswer);
    return out;
}

std::vector<char> ExistenceCheck::flags()
{
    const std::vector<FileState> states = this->states();
    std::vector<char> out(states.size(), 0);
    for (std::size_t i = 0; i < states.size(); ++i)
        out[i] = states[i] == FileState::Regular;
    return out;
}

std::vector<char> regularFileFlags(const std::vector<std::string>& paths, bool needDelimiter)
{
    return ExistenceCheck(paths, needDelimiter).flags();
}

FileState regularFileState(const std::string& path)
{
    const std::vector<std::string> paths {path};
    return ExistenceCheck(paths).states().front();
}

bool isRegularFileInTime(const std::string& path)
{
    return regularFileState(path) == FileState::Regular;
}

std::optional<PathStat> statInTime(const std::string& path, std::chrono::milliseconds deadline)
{
    return onPathInTime<PathStat>(
        [path](LookupWatch&, PathResolver& resolver) -> std::optional<PathStat> {
            std::string real;
            struct stat st {};
            switch (resolver.resolve(path, real, st)) {
            case PathResolver::Found::Yes:
                return PathStat {true, st.st_mode};
            case PathResolver::Found::No:
                return PathStat {};
            case PathResolver::Found::NoAnswer:
                break;
            }
            return std::nullopt;
        },
        deadline);
}

std::optional<std::string> deleteFileInTime(const std::string& path, std::chrono::milliseconds deadline)
{
    return onPathInTime<std::string>(
        [path](LookupWatch& watch, PathResolver& resolver) -> std::optional<std::string> {
            std::string real;
            switch (resolver.resolveFolderOf(path, real)) {
            case PathResolver::Found::Yes:
                break;
            case PathResolver::Found::No:
                return std::string();  // nothing there to delete: gone
            case PathResolver::Found::NoAnswer:
                return std::nullopt;
            }
            if (isUnderDeadPlace(real))
                return std::nullopt;
            const std::string failure = watch.on(real, [&] { return deleteFile(real); });
            if (watch.abandoned())
                return std::nullopt;
            if (failure.empty())
                return failure;
            const bool stays = watch.on(real, [&] { return isRegularFile(real); });
            if (watch.abandoned())
                return std::nullopt;
            return stays ? failure : std::string();
        },
        deadline);
}

}  // namespace kelvro
