#pragma once
// One running copy per autosave playlist: two copies closing one after the
// other would overwrite each other's playlist. The first start takes an
// advisory lock named after the autosave path (the kernel drops it when the
// holder dies, so a crashed copy never blocks a start) and listens on a
// socket beside it; a later start hands its files to that socket and exits.
//
// Both live in the user's runtime folder ($XDG_RUNTIME_DIR, else a private
// folder under /tmp), named after a hash of the autosave path: the folder
// beside the executable may not be writable.
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;

namespace kelvro {

class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;

    // The listening socket; the caller's server takes it over.
    int takeListener();

private:
    friend std::optional<InstanceLock> claimInstance(const std::string& autosavePath);
    InstanceLock(int lockFd, int listenFd, std::string socketPath);
    int lockFd_;
    int listenFd_;
    std::string socketPath_;
};

// The lock and a listening socket when no copy runs for this autosave path;
// nullopt when one does. Where no lock can be made at all (no usable runtime
// folder) the program runs unguarded, as it did before: the lock then holds
// nothing and takeListener() gives -1.
std::optional<InstanceLock> claimInstance(const std::string& autosavePath);

enum class HandOver { Done, NoAnswer };

// Sends the paths (absolute) to the copy that holds the lock and waits for its
// receipt, at most timeoutMs in all.
HandOver handOverToRunningCopy(const std::string& autosavePath, const std::vector<std::string>& paths,
                               int timeoutMs = 10000);

// The running copy's end: every later start's paths reach onStart (possibly
// none: the start only asks to be shown), on the GUI thread, after the
// receipt has gone back.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    InstanceServer(InstanceLock lock, std::function<void(std::vector<std::string>)> onStart,
                   QObject* parent = nullptr);
    ~InstanceServer() override;

private:
    void accept();
    InstanceLock lock_;
    QLocalServer* server_;
    std::function<void(std::vector<std::string>)> onStart_;
};

// The message between two starts: each path followed by NUL, then one more NUL.
std::string encodePaths(const std::vector<std::string>& paths);
// The paths once the message is complete; nullopt while bytes are missing.
std::optional<std::vector<std::string>> decodePaths(const std::string& bytes);

}  // namespace kelvro
