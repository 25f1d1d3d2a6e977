#include "platform/system/single_instance.h"

#include "platform/system/dispatch.h"
#include "platform/system/files.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kelvro {

namespace {

using Clock = std::chrono::steady_clock;

std::string runtimeFolder()
{
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/' && isPrivateFolder(xdg))
        return xdg;
    const std::string own = "/tmp/kelvroplay-" + std::to_string(::getuid());
    ::mkdir(own.c_str(), 0700);
    return isPrivateFolder(own) ? own : std::string();
}

std::string hashName(const std::string& text)
{
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// The file every copy that would write this autosave writes: through a link,
// as the save does, and through linked folders. The path as given where even
// its folder is missing.
std::string realPlace(const std::string& autosavePath)
{
    const std::string full = expandedPath(autosavePath);
    char resolved[PATH_MAX];
    if (::realpath(full.c_str(), resolved))
        return resolved;
    const std::size_t slash = full.rfind('/');
    const std::string folder = slash == 0 ? "/" : full.substr(0, slash);
    if (!::realpath(folder.c_str(), resolved))
        return full;
    const std::string real = resolved;
    return (real == "/" ? real : real + "/") + full.substr(slash + 1);
}

// The socket (and the fallback lock) in the runtime folder, without
// extension; empty when there is no place.
std::string basePath(const std::string& realAutosave)
{
    const std::string folder = runtimeFolder();
    if (folder.empty())
        return {};
    std::string base = folder + "/kelvroplay-" + hashName(realAutosave);
    if (base.size() + 6 > sizeof(sockaddr_un::sun_path))
        return {};
    return base;
}

sockaddr_un socketAddress(const std::string& path)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

int listenOn(const std::string& path)
{
    ::unlink(path.c_str());  // left by a copy that died; we hold the lock
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_un addr = socketAddress(path);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class Claim { Taken, HeldElsewhere, Impossible };

// An exclusive lock on the file at path, created when missing; its holder
// removes it as it ends, so a lock taken on a file already removed holds
// nothing and is tried again. Another user's file (or one in a folder this
// user cannot write) is locked through a read-only descriptor.
int lockFile(const std::string& path, Claim& claim)
{
    claim = Claim::Impossible;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                claim = Claim::HeldElsewhere;
            ::close(fd);
            return -1;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::lstat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            claim = Claim::Taken;
            return fd;
        }
        ::close(fd);
        if (!S_ISREG(held.st_mode))
            return -1;
    }
    return -1;
}

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// One connect that never blocks: a copy whose backlog is full (it does not
// accept) must not hold this start. Nothing listening is a refusal; a full
// backlog is tried again until the deadline.
int connectWithin(const std::string& path, Clock::time_point deadline, HandOver& failure)
{
    const sockaddr_un addr = socketAddress(path);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        const int err = errno;
        ::close(fd);
        if (err != EAGAIN && err != EINTR) {
            failure = HandOver::Refused;
            return -1;
        }
        if (msLeft(deadline) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    failure = HandOver::NoAnswer;
    return -1;
}

// Whether fd is ready for `events` (or closed) before the deadline.
bool readyWithin(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p {fd, events, 0};
        const int r = ::poll(&p, 1, msLeft(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

HandOver sendWithin(int fd, const std::string& bytes, Clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            if (!readyWithin(fd, POLLOUT, deadline))
                return HandOver::NoAnswer;
        } else if (n == 0 || errno != EINTR) {
            return HandOver::Refused;  // the copy dropped the connection
        }
    }
    return HandOver::Done;
}

// A copy that closes the connection without the receipt has not taken the
// paths (it only does so while it stops taking hand-overs).
HandOver receiptWithin(int fd, Clock::time_point deadline)
{
    for (;;) {
        if (!readyWithin(fd, POLLIN, deadline))
            return HandOver::NoAnswer;
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        if (n == 1)
            return byte == 1 ? HandOver::Done : HandOver::NoAnswer;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return HandOver::Refused;
    }
}

// The folder's mode already keeps others out; this holds even where the
// folder was made readable by mistake.
bool fromThisUser(qintptr socketFd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socketFd), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           size == sizeof peer && peer.uid == ::getuid();
}

void listenWith(QLocalServer& server, int fd)
{
    if (fd >= 0 && !server.listen(fd))
        ::close(fd);
}

// One later start's connection once its receipt has gone: handed on at most
// once, when its token has come, or without it when the connection ends,
// falls silent or is cut because the copy closes (the receipt promised the
// paths).
class Answered : public QObject {
public:
    Answered(QLocalSocket* socket, std::function<void()> handOn) : QObject(socket), handOn_(std::move(handOn))
    {
        setObjectName(kName);
    }
    // The socket's, if it has been answered.
    static Answered* of(QLocalSocket* socket)
    {
        // By name: without a meta-object of its own a cast cannot tell it from
        // the socket's other children.
        return static_cast<Answered*>(socket->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly));
    }
    void handOn()
    {
        if (handOn_)
            std::exchange(handOn_, nullptr)();
    }

private:
    static constexpr const char* kName = "kelvro-answered";
    std::function<void()> handOn_;
};

}  // namespace

std::string activationTokenOrEmpty(std::string_view token)
{
    if (token.size() > kMaxActivationTokenBytes)
        return {};
    for (char c : token) {
        if (c <= ' ' || c > '~')
            return {};
    }
    return std::string(token);
}

std::string encodePaths(const std::vector<std::string>& paths)
{
    std::string bytes;
    for (const std::string& p : paths) {
        bytes += p;
        bytes += '\0';
    }
    bytes += '\0';
    return bytes;
}

std::string encodeHandOver(const std::vector<std::string>& paths, const std::string& activationToken)
{
    return encodePaths(paths) + activationTokenOrEmpty(activationToken) + '\0';
}

HandOverReader::State HandOverReader::feed(const char* bytes, std::size_t size)
{
    std::size_t at = 0;
    while (state_ == State::Reading && at < size) {
        const void* nul = std::memchr(bytes + at, '\0', size - at);
        const std::size_t end = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
        const std::size_t taken = end - at + (nul ? 1 : 0);
        if (seen_ + taken > maxBytes_) {
            current_.clear();
            paths_.clear();
            state_ = State::TooLarge;
            break;
        }
        seen_ += taken;
        current_.append(bytes + at, end - at);
        at += taken;
        if (!nul)
            break;
        if (current_.empty()) {
            state_ = State::Complete;  // the closing NUL
        } else if (paths_.size() == maxPaths_) {
            current_.clear();
            paths_.clear();
            state_ = State::TooLarge;
        } else {
            paths_.push_back(std::exchange(current_, {}));
        }
    }
    if (state_ == State::Complete && at < size)
        feedToken(bytes + at, size - at);
    return state_;
}

void HandOverReader::feedToken(const char* bytes, std::size_t size)
{
    if (tokenEnded_)
        return;
    const void* nul = std::memchr(bytes, '\0', size);
    const std::size_t end = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
    if (token_.size() + end > kMaxActivationTokenBytes) {
        token_.clear();
        tokenEnded_ = true;  // no token: the rest is not read
        return;
    }
    token_.append(bytes, end);
    tokenEnded_ = nul != nullptr;
}

InstanceLock::InstanceLock(int lockFd, std::string lockPath, int listenFd, std::string socketPath)
    : lockFd_(lockFd), lockPath_(std::move(lockPath)), listenFd_(listenFd), socketPath_(std::move(socketPath))
{
}

InstanceLock::InstanceLock(InstanceLock&& o) noexcept
    : lockFd_(std::exchange(o.lockFd_, -1)), lockPath_(std::move(o.lockPath_)),
      listenFd_(std::exchange(o.listenFd_, -1)), socketPath_(std::move(o.socketPath_))
{
    o.lockPath_.clear();
    o.socketPath_.clear();
}

InstanceLock::~InstanceLock()
{
    if (listenFd_ >= 0)
        ::close(listenFd_);
    // Both files go while the lock is still held, so it is never a newer
    // holder's that disappears.
    if (lockFd_ >= 0) {
        if (!socketPath_.empty())
            ::unlink(socketPath_.c_str());
        ::unlink(lockPath_.c_str());
        ::close(lockFd_);
    }
}

int InstanceLock::takeListener()
{
    return std::exchange(listenFd_, -1);
}

int InstanceLock::listenAgain()
{
    return lockFd_ >= 0 && !socketPath_.empty() ? listenOn(socketPath_) : -1;
}

std::optional<InstanceLock> claimInstance(const std::string& autosavePath)
{
    const std::string real = realPlace(autosavePath);
    const std::string base = basePath(real);
    Claim claim = Claim::Impossible;
    std::string lockPath = real + ".lock";
    int lockFd = lockFile(lockPath, claim);
    // No lock file beside the playlist (a folder this user cannot write, a
    // file system without locks): the runtime folder's, which guards at least
    // the copies this user starts there.
    if (claim == Claim::Impossible && !base.empty()) {
        lockPath = base + ".lock";
        lockFd = lockFile(lockPath, claim);
    }
    if (claim == Claim::HeldElsewhere)
        return std::nullopt;
    if (claim == Claim::Impossible)
        return InstanceLock(-1, {}, -1, {});
    if (base.empty())
        return InstanceLock(lockFd, lockPath, -1, {});
    const std::string socketPath = base + ".sock";
    return InstanceLock(lockFd, lockPath, listenOn(socketPath), socketPath);
}

HandOver handOverToRunningCopy(const std::string& autosavePath, const std::vector<std::string>& paths,
                               int timeoutMs, const std::string& activationToken)
{
    if (paths.size() > kMaxHandOverPaths)
        return HandOver::TooLarge;
    const std::string bytes = encodeHandOver(paths, activationToken);
    const std::size_t tokenBytes = activationTokenOrEmpty(activationToken).size() + 1;
    if (bytes.size() - tokenBytes > kMaxHandOverBytes)
        return HandOver::TooLarge;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string base = basePath(realPlace(autosavePath));
    if (base.empty())
        return HandOver::NoAnswer;
    HandOver result = HandOver::NoAnswer;
    const int fd = connectWithin(base + ".sock", deadline, result);
    if (fd < 0)
        return result;
    result = sendWithin(fd, bytes, deadline);
    if (result == HandOver::Done)
        result = receiptWithin(fd, deadline);
    ::close(fd);
    return result;
}

HandOverOutcome handOverOrSucceed(const std::string& autosavePath, const std::vector<std::string>& paths,
                             int timeoutMs, int endWaitMs, const std::string& activationToken)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(endWaitMs);
    for (;;) {
        if (std::optional<InstanceLock> lock = claimInstance(autosavePath))
            return {std::move(lock), HandOver::Refused};
        const HandOver result = handOverToRunningCopy(autosavePath, paths, timeoutMs, activationToken);
        if (result != HandOver::Refused)
            return {std::nullopt, result};
        if (msLeft(deadline) == 0)
            return {std::nullopt, HandOver::NoAnswer};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

InstanceServer::InstanceServer(InstanceLock lock, std::function<void(HandedOver)> onStart,
                               HandOverLimits limits, QObject* parent)
    : QObject(parent), lock_(std::move(lock)), server_(new QLocalServer(this)), onStart_(std::move(onStart)),
      limits_(limits)
{
    listenWith(*server_, lock_.takeListener());
    connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
}

InstanceServer::~InstanceServer()
{
    delete server_;  // before the lock goes: it may remove its socket file
}

void InstanceServer::setTakingHandOvers(bool on)
{
    if (on) {
        if (!server_->isListening())
            listenWith(*server_, lock_.listenAgain());
        return;
    }
    server_->close();
    // Those answered but still sending their token are handed on first.
    for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) {
        if (Answered* answered = Answered::of(socket))
            answered->handOn();
        socket->abort();
    }
}

void InstanceServer::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection())
        serve(socket);
}

void InstanceServer::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Dropped unanswered, one beyond the limit tries again (or waits for the
    // end of a copy it takes for closing) until a place is free.
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    if (!fromThisUser(socket->socketDescriptor()) || connections_ >= limits_.connections) {
        drop();
        return;
    }
    ++connections_;
    connect(socket, &QObject::destroyed, this, [this] { --connections_; });
    auto reader = std::make_shared<HandOverReader>();
    const auto handOn = [socket] {
        if (Answered* answered = Answered::of(socket))
            answered->handOn();
    };
    auto* silence = new QTimer(socket);
    silence->setSingleShot(true);
    connect(silence, &QTimer::timeout, socket, [handOn, drop] {
        handOn();
        drop();
    });
    silence->start(limits_.silenceMs);
    const auto read = [this, socket, reader, silence, drop, handOn] {
        const HandOverReader::State before = reader->state();
        if (before == HandOverReader::State::TooLarge || reader->tokenEnded())
            return;
        silence->start();
        const QByteArray chunk = socket->readAll();
        const HandOverReader::State state = reader->feed(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        if (state == HandOverReader::State::TooLarge)
            drop();
        if (state != HandOverReader::State::Complete)
            return;
        if (before == HandOverReader::State::Reading) {
            socket->write("\1", 1);
            socket->flush();
            new Answered(socket, [this, socket, reader, silence] {
                silence->stop();
                socket->disconnectFromServer();
                guarded([this, reader] { onStart_({reader->take(), reader->token()}); });
            });
        }
        if (reader->tokenEnded())
            handOn();
    };
    connect(socket, &QLocalSocket::readyRead, socket, read);
    // A start that sends no token closes at the receipt.
    connect(socket, &QLocalSocket::disconnected, socket, [read, handOn] {
        read();
        handOn();
    });
}

}  // namespace kelvro
