#pragma once
// One running copy per autosave playlist: two copies closing one after the
// other would overwrite each other's playlist. The first start takes an
// advisory lock (the kernel drops it when the holder dies, so a crashed copy
// never blocks a start) and listens on a socket; a later start hands its
// files to that socket and exits, or, when the holder is closing and takes no
// more files, waits for its end and takes its place.
//
// The lock is the file "<autosave>.lock" beside the autosave's real path
// (links followed, as the save follows them), so that every copy that would
// write that file finds it, whoever started it and wherever its environment
// points; the holder removes it as it ends. Where none can be made there (a
// folder this user cannot write, where the autosave cannot be replaced
// either), the lock lives in the runtime folder as the socket does.
//
// The socket serves only the user's own starts: it lives in the user's
// runtime folder ($XDG_RUNTIME_DIR, else a private folder under /tmp), named
// after a hash of the real path. A start of another user, or one whose
// runtime folder is another, finds the lock held and no socket: it waits as
// for a copy that is closing, and never runs beside it.
#include <QObject>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace kelvro {

class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;

    // The listening socket; the caller's server takes it over.
    int takeListener();
    // A new listening socket in the same place, for a holder that stopped
    // listening and takes hand-overs again; -1 when unguarded.
    int listenAgain();

private:
    friend std::optional<InstanceLock> claimInstance(const std::string& autosavePath);
    InstanceLock(int lockFd, std::string lockPath, int listenFd, std::string socketPath);
    int lockFd_;
    std::string lockPath_;
    int listenFd_;
    std::string socketPath_;
};

// The lock and a listening socket when no copy runs for this autosave path;
// nullopt when one does. Where no lock can be made at all the program runs
// unguarded, as it did before: the lock then holds nothing and takeListener()
// gives -1 (as it does for a lock without a runtime folder for the socket).
std::optional<InstanceLock> claimInstance(const std::string& autosavePath);

enum class HandOver {
    Done,      // the copy took the paths
    NoAnswer,  // connected, but no receipt by the deadline: the copy may read them later
    Refused,   // the copy takes no hand-overs (closing, or not yet listening): they were not taken
    TooLarge,  // the message would exceed kMaxHandOverBytes or kMaxHandOverPaths
};

// The most a hand-over may hold (paths and separators): far beyond what a
// command line can carry, small enough that no peer can fill the memory.
inline constexpr std::size_t kMaxHandOverBytes = std::size_t {16} << 20;
// And the most names: each costs a string object (32 bytes) whatever its
// length, so 16 MiB of one-letter names would take 256 MiB. A command line
// of the default 2 MiB holds at most about 210,000 names (a pointer and two
// bytes each, names of one letter), far fewer real paths; this many cost 8 MiB.
inline constexpr std::size_t kMaxHandOverPaths = std::size_t {1} << 18;

// One try to send the paths (absolute) to the copy that holds the lock and to
// have its receipt, within timeoutMs for connecting, sending and the receipt
// together: a copy whose window is stuck cannot hold this start.
HandOver handOverToRunningCopy(const std::string& autosavePath, const std::vector<std::string>& paths,
                               int timeoutMs = 10000);

// What a start that found the lock taken ends with: the lock, when the copy
// that held it ended meanwhile (this start is then the player, with its own
// files); otherwise how the hand-over went.
struct HandOverOutcome {
    std::optional<InstanceLock> lock;
    HandOver handOver = HandOver::Refused;
};

// Hands over; while the holder refuses (it is closing, and its playlist may
// already be written), waits for its end, at most endWaitMs, and claims the
// lock. A copy that keeps refusing gives NoAnswer once endWaitMs are over.
HandOverOutcome handOverOrSucceed(const std::string& autosavePath, const std::vector<std::string>& paths,
                             int timeoutMs = 10000, int endWaitMs = 30000);

// How many connections the running copy serves at once, and how long one may
// stay silent. A later start sends its whole message at once; a peer that
// connects and says nothing must not hold a place for long.
struct HandOverLimits {
    int connections = 4;  // one more is dropped unanswered: its start tries again
    int silenceMs = 5000;
};

// The running copy's end: every later start's paths reach onStart (possibly
// none: the start only asks to be shown), on the GUI thread, after the
// receipt has gone back. Only the user's own processes are served, at most
// limits.connections at once; a connection silent for limits.silenceMs is
// dropped unanswered.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    InstanceServer(InstanceLock lock, std::function<void(std::vector<std::string>)> onStart,
                   HandOverLimits limits = {}, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Off before a save that ends the copy: the socket goes, and every
    // connection not yet answered is dropped unanswered, so that its sender
    // knows its files were not taken and waits for this copy's end. On again
    // when the copy stays (a close that failed).
    void setTakingHandOvers(bool on);

private:
    void accept();
    void serve(QLocalSocket* socket);
    InstanceLock lock_;
    QLocalServer* server_;
    std::function<void(std::vector<std::string>)> onStart_;
    HandOverLimits limits_;
    int connections_ = 0;
};

// The message between two starts: each path followed by NUL, then one more NUL.
std::string encodePaths(const std::vector<std::string>& paths);

// Reads a message as its chunks arrive, each byte looked at once.
class HandOverReader {
public:
    enum class State { Reading, Complete, TooLarge };
    explicit HandOverReader(std::size_t maxBytes = kMaxHandOverBytes, std::size_t maxPaths = kMaxHandOverPaths)
        : maxBytes_(maxBytes), maxPaths_(maxPaths)
    {
    }
    // Bytes after a complete message are ignored.
    State feed(const char* bytes, std::size_t size);
    State state() const { return state_; }
    // The paths of a complete message.
    std::vector<std::string> take() { return std::move(paths_); }

private:
    std::size_t maxBytes_;
    std::size_t maxPaths_;
    std::size_t seen_ = 0;
    std::string current_;
    std::vector<std::string> paths_;
    State state_ = State::Reading;
};

}  // namespace kelvro
