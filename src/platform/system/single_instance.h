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
#include <string_view>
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

// How long a later start waits for the running copy's receipt, and for the
// end of a copy that is closing.
inline constexpr int kHandOverTimeoutMs = 10000;
inline constexpr int kHandOverEndWaitMs = 30000;

// The longest activation token passed on: the desktop's tokens are far
// shorter (an id and a time stamp).
inline constexpr std::size_t kMaxActivationTokenBytes = 1024;

// The token that lets a running copy's window come to the front where the
// desktop asks for one (Wayland's xdg-activation, X11's startup
// notification): passed on as it came, opaque, and only as long as it is
// printable ASCII without spaces, at most kMaxActivationTokenBytes; empty
// otherwise.
std::string activationTokenOrEmpty(std::string_view token);

// One try to send the paths (absolute), with this start's activation token
// (possibly empty), to the copy that holds the lock and to have its receipt,
// within timeoutMs for connecting, sending and the receipt together: a copy
// whose window is stuck cannot hold this start.
HandOver handOverToRunningCopy(const std::string& autosavePath, const std::vector<std::string>& paths,
                               int timeoutMs = kHandOverTimeoutMs, const std::string& activationToken = {});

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
                             int timeoutMs = kHandOverTimeoutMs, int endWaitMs = kHandOverEndWaitMs,
                                  const std::string& activationToken = {});

// How many connections the running copy serves at once, and how long one may
// stay silent. A later start sends its whole message at once; a peer that
// connects and says nothing must not hold a place for long.
struct HandOverLimits {
    int connections = 4;  // one more is dropped unanswered: its start tries again
    int silenceMs = 5000;
};

// What a later start hands over.
struct HandedOver {
    std::vector<std::string> paths;  // possibly none: the start only asks to be shown
    std::string activationToken;     // empty when it had none
};

// The running copy's end: every later start reaches onStart, on the GUI
// thread, after the receipt has gone back. Only the user's own processes are
// served, at most limits.connections at once; a connection silent for
// limits.silenceMs is dropped unanswered (after its receipt: handed on
// without its token).
class InstanceServer : public QObject {
    Q_OBJECT
public:
    InstanceServer(InstanceLock lock, std::function<void(HandedOver)> onStart, HandOverLimits limits = {},
                   QObject* parent = nullptr);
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
    std::function<void(HandedOver)> onStart_;
    HandOverLimits limits_;
    int connections_ = 0;
};

// The message between two starts: each path followed by NUL, then one more
// NUL; then the activation token (possibly empty) and a NUL. The token came
// later: a copy that reads only the paths answers at their end and ignores
// the rest, and a start that sends no token closes the connection at the
// receipt.
std::string encodePaths(const std::vector<std::string>& paths);
std::string encodeHandOver(const std::vector<std::string>& paths, const std::string& activationToken);

// Reads a message as its chunks arrive, each byte looked at once.
class HandOverReader {
public:
    enum class State { Reading, Complete, TooLarge };
    explicit HandOverReader(std::size_t maxBytes = kMaxHandOverBytes, std::size_t maxPaths = kMaxHandOverPaths)
        : maxBytes_(maxBytes), maxPaths_(maxPaths)
    {
    }
    // Complete once the paths are read; the token's bytes follow, read up to
    // its NUL and at most kMaxActivationTokenBytes + 1; bytes after are
    // ignored.
    State feed(const char* bytes, std::size_t size);
    State state() const { return state_; }
    // Whether the token's record has ended (its NUL, or too long to be one).
    bool tokenEnded() const { return tokenEnded_; }
    // The paths of a complete message.
    std::vector<std::string> take() { return std::move(paths_); }
    // The token, once its record has ended and only when it is one; empty
    // otherwise.
    std::string token() const { return tokenEnded_ ? activationTokenOrEmpty(token_) : std::string(); }

private:
    void feedToken(const char* bytes, std::size_t size);
    std::size_t maxBytes_;
    std::size_t maxPaths_;
    std::size_t seen_ = 0;
    std::string current_;
    std::vector<std::string> paths_;
    std::string token_;
    bool tokenEnded_ = false;
    State state_ = State::Reading;
};

}  // namespace kelvro
