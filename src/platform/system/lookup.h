#pragma once
// File-system lookups that the window thread may wait for. A lookup on a
// stalled mount (a hard network mount whose server is gone, a hung USB disk)
// blocks its thread until the mount answers, often beyond SIGKILL, so each
// runs on a thread of its own that is abandoned, never joined, once the
// deadline has passed; it ends by itself when the mount answers.
//
// The place where an abandoned lookup waits (the first path, links resolved,
// whose lookup did not return) is remembered for the life of the process: a
// later lookup under it answers "no answer" at once instead of waiting for
// the deadline again and leaving one more thread in the kernel. The
// abandoned thread is the place's probe: when its call returns, the place
// answers again and is forgotten.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kelvro {

// How long one path's file system may take to answer before the path counts
// as missing: 5 s by default, which a disk waking from standby still meets.
std::chrono::milliseconds lookupDeadline();
void setLookupDeadline(std::chrono::milliseconds deadline);

enum class FileState { Regular, NotRegular, NoAnswer };

// How a message names a file system that did not answer by the deadline.
inline constexpr const char* kNoAnswerReason = "The file system did not answer in time";

// isRegularFile() of every path. A path whose file system does not answer by
// the deadline counts as no file, and so does every later path under the
// place where its lookup stopped, so one dead place costs one deadline, not
// one per entry. With needDelimiter, a path without a folder delimiter counts
// as no file.
std::vector<char> regularFileFlags(const std::vector<std::string>& paths, bool needDelimiter = false);

struct FlagJob;

// regularFileFlags() begun on worker threads, for a caller with other work to
// do meanwhile. The paths must stay as they are until the answers are taken.
class ExistenceCheck {
public:
    explicit ExistenceCheck(const std::vector<std::string>& paths, bool needDelimiter = false);
    ~ExistenceCheck();
    ExistenceCheck(const ExistenceCheck&) = delete;
    ExistenceCheck& operator=(const ExistenceCheck&) = delete;

    // Waits for the answers, the deadline counted from each lookup's start.
    // Call once, one of the two.
    std::vector<char> flags();
    // The same, with "did not answer" told apart from "no file".
    std::vector<FileState> states();

private:
    std::shared_ptr<FlagJob> job_;
};

// regularFileFlags() of one path, and the same with "did not answer" told
// apart.
bool isRegularFileInTime(const std::string& path);
FileState regularFileState(const std::string& path);

// What stat() says of a path (links followed): whether it is there, and its
// st_mode. Nothing when the file system did not answer by the deadline.
struct PathStat {
    bool found = false;
    unsigned mode = 0;
};
std::optional<PathStat> statInTime(const std::string& path, std::chrono::milliseconds deadline);

// Deletes the file (a link itself, not what it names): empty once the file is
// gone, else the system's reason. Nothing when the file system did not answer
// by the deadline; nobody knows then whether the file is still there.
std::optional<std::string> deleteFileInTime(const std::string& path, std::chrono::milliseconds deadline);

// The mount point that holds the path (by its text; links are not followed),
// read from the kernel's mount table without a lookup on that mount.
std::string mountPointOf(const std::string& path);

// One worker's calls that may stall, so that whoever stops waiting for the
// worker can tell where it waits (the place then counts as dead) and the
// worker, once its call returns, can tell that nobody waits for it any more.
class LookupWatch {
public:
    // Runs call (a system call on place), with place published while it
    // runs; place must live until it returns.
    template <class Call>
    auto on(const std::string& place, Call&& call)
    {
        enter(place);
        auto result = call();
        leave();
        return result;
    }
    // Whether the worker has been given up on; it should stop.
    bool abandoned() const;
    // By the one who stops waiting: the place waited on now (if any) counts
    // as dead until the call on it returns.
    void abandon();

private:
    void enter(const std::string& place);
    void leave();

    mutable std::mutex m_;
    const std::string* place_ = nullptr;
    std::string dead_;
    std::atomic<bool> abandoned_ {false};
};

// Looks paths up one component at a time through a watch, following links
// itself, so that the place a stalled lookup waits on is known exactly and a
// path under a dead place (even through a link) is answered without a call.
// For one worker thread; it keeps the last folder it resolved.
class PathResolver {
public:
    enum class Found { Yes, No, NoAnswer };

    explicit PathResolver(LookupWatch& watch) : watch_(watch) {}

    // Yes: real is the path with every link resolved and st its lstat() (so
    // never a link). NoAnswer: under a dead place, or the worker was given up.
    Found resolve(const std::string& path, std::string& real, struct stat& st);
    // The same for the path's folder only; real is then that folder's real
    // path joined with the last name, which is not looked at. A path that
    // ends in a delimiter, "." or ".." is resolved whole.
    Found resolveFolderOf(const std::string& path, std::string& real);

private:
    // lstat() of a real path through the watch, unless it lies under a dead place.
    Found look(const std::string& real, struct stat& st);
    Found walk(std::string& real, std::vector<std::string>& pending, struct stat& st, bool looked);
    Found folder(const std::string& path, std::string& real, std::string& name, bool& whole, struct stat& st);

    LookupWatch& watch_;
    std::string folderText_;
    std::string folderReal_;
};

// Whether a real path (links resolved) lies under a place that did not answer.
bool isUnderDeadPlace(const std::string& real);

}  // namespace kelvro
