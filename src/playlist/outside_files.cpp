#include "playlist/outside_files.h"

#include "platform/system/lookup.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace kelvro {

namespace {

using Clock = std::chrono::steady_clock;

// No destructor: an abandoned walk may still read it while the program exits.
constexpr std::array<std::string_view, 15> kAudioEndings = {"aac", "aif", "aiff", "au",   "flac", "m4a", "mka", "mp2",
                                                           "mp3", "oga", "ogg",  "opus", "wav",  "wma", "wv"};

bool isAudioName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string ending = name.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
    return std::find(kAudioEndings.begin(), kAudioEndings.end(), ending) != kAudioEndings.end();
}

enum class Kind { Folder, File, Other };

struct Entry {
    std::string name;
    unsigned char type;
};

// The walk of one given path. Each level keeps only its own names, which its
// sort needs, while the levels below are walked. Every call that may stall
// goes through the watch, on the real path (links resolved), so that the
// place a stalled walk waits on counts as dead and nothing under a dead place
// is asked again; a walker given up on stops once its call returns.
class Walk {
public:
    Walk(const std::atomic<bool>* cancel, std::function<void()> alive, LookupWatch& watch)
        : cancel_(cancel), alive_(std::move(alive)), watch_(watch), resolver_(watch)
    {
    }

    std::vector<std::string> given(const std::string& path)
    {
        found_.clear();
        std::string real;
        struct stat st {};
        if (resolver_.resolve(path, real, st) == PathResolver::Found::Yes && !stopped()) {
            if (S_ISREG(st.st_mode))
                found_.push_back(path);
            else if (S_ISDIR(st.st_mode))
                folder(path, real);
        }
        return std::move(found_);
    }

private:
    bool stopped() const { return (cancel_ && cancel_->load(std::memory_order_relaxed)) || watch_.abandoned(); }

    std::vector<Entry> list(const std::string& real)
    {
        std::vector<Entry> entries;
        if (isUnderDeadPlace(real))
            return entries;
        watch_.on(real, [&] {
            DIR* dir = ::opendir(real.c_str());
            if (!dir)
                return false;
            while (const dirent* e = ::readdir(dir)) {
                alive_();
                const std::string_view name = e->d_name;
                if (name != "." && name != "..")
                    entries.push_back({std::string(name), e->d_type});
                if (stopped())
                    break;
            }
            ::closedir(dir);
            return true;
        });
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return entries;
    }

    // A folder entry's kind, with a lookup only where the listing does not
    // say. A link counts as what it names, except that a linked folder is
    // not entered.
    Kind kindOf(const std::string& real, unsigned char type)
    {
        struct stat st {};
        if (type == DT_UNKNOWN) {
            if (isUnderDeadPlace(real) || watch_.on(real, [&] { return ::lstat(real.c_str(), &st); }) != 0)
                return Kind::Other;
            if (S_ISDIR(st.st_mode))
                return Kind::Folder;
            if (S_ISREG(st.st_mode))
                return Kind::File;
            type = S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            return Kind::Folder;
        if (type == DT_REG)
            return Kind::File;
        std::string target;
        if (type == DT_LNK && resolver_.resolve(real, target, st) == PathResolver::Found::Yes && S_ISREG(st.st_mode))
            return Kind::File;
        return Kind::Other;
    }

    // path as given (the files found keep its text), real the same folder
    // with its links resolved.
    void folder(const std::string& path, const std::string& real)
    {
        const std::string prefix = path.empty() || path.back() != '/' ? path + '/' : path;
        const std::string realPrefix = real.back() != '/' ? real + '/' : real;
        for (const Entry& e : list(real)) {
            if (stopped())
                return;
            // A file that is no audio by its name needs no lookup.
            if (e.type == DT_REG && !isAudioName(e.name))
                continue;
            alive_();
            const std::string realFull = realPrefix + e.name;
            const Kind kind = kindOf(realFull, e.type);
            if (kind == Kind::Folder)
                folder(prefix + e.name, realFull);
            else if (kind == Kind::File && isAudioName(e.name))
                found_.push_back(prefix + e.name);
        }
    }

    const std::atomic<bool>* cancel_;
    std::function<void()> alive_;
    LookupWatch& watch_;
    PathResolver resolver_;
    std::vector<std::string> found_;
};

// Shared by the caller and its walkers, so that an abandoned walker still
// finds what it touches when its lookup returns.
struct WalkJob {
    std::vector<std::string> given;
    std::shared_ptr<const std::atomic<bool>> cancel;
    std::mutex m;
    std::condition_variable cv;
    std::size_t next = 0;
    std::atomic<unsigned> generation {0};
    std::atomic<Clock::rep> alive {0};
    bool done = false;
    std::vector<std::string> files;
    std::shared_ptr<LookupWatch> watch = std::make_shared<LookupWatch>();
};

void walkFrom(const std::shared_ptr<WalkJob>& job, unsigned generation, const std::shared_ptr<LookupWatch>& watch)
{
    Walk walk(job->cancel.get(), [&job, generation] {
        if (job->generation.load(std::memory_order_relaxed) == generation)
            job->alive.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }, *watch);
    for (;;) {
        std::size_t i = 0;
        {
            std::lock_guard lock(job->m);
            if (job->generation != generation)
                return;
            if (job->next == job->given.size()) {
                job->done = true;
                job->cv.notify_all();
                return;
            }
            i = job->next;
            job->alive = Clock::now().time_since_epoch().count();
        }
        std::vector<std::string> found = walk.given(job->given[i]);
        std::lock_guard lock(job->m);
        if (job->generation != generation)
            return;
        job->files.insert(job->files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        job->next = i + 1;
    }
}

// Called with the job locked.
void startWalker(const std::shared_ptr<WalkJob>& job)
{
    const unsigned generation = job->generation;
    std::thread([job, generation, watch = job->watch] {
        // On a busy machine the window goes first.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::min(19, ::getpriority(PRIO_PROCESS, 0) + 10));
        walkFrom(job, generation, watch);
    }).detach();
}

}  // namespace

std::vector<std::string> filesToAdd(std::vector<std::string> given,
                                    std::shared_ptr<const std::atomic<bool>> cancel)
{
    auto job = std::make_shared<WalkJob>();
    job->given = std::move(given);
    job->cancel = std::move(cancel);
    const Clock::duration deadline = lookupDeadline();
    std::unique_lock lock(job->m);
    job->alive = Clock::now().time_since_epoch().count();
    startWalker(job);
    while (!job->done) {
        const Clock::time_point alive {Clock::duration(job->alive.load())};
        if (Clock::now() - alive < deadline) {
            job->cv.wait_until(lock, alive + deadline);
            continue;
        }
        // Stuck on a lookup: this given path gives nothing, the place the
        // walker waits on counts as dead, and the next go on.
        job->watch->abandon();
        job->watch = std::make_shared<LookupWatch>();
        ++job->next;
        ++job->generation;
        job->alive = Clock::now().time_since_epoch().count();
        startWalker(job);
    }
    return std::move(job->files);
}

}  // namespace kelvro
