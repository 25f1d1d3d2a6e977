#include "platform/system/single_instance.h"

#include "platform/system/dispatch.h"
#include "platform/system/files.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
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

// The lock and socket paths without extension; empty when there is no place.
std::string basePath(const std::string& autosavePath)
{
    const std::string folder = runtimeFolder();
    if (folder.empty())
        return {};
    std::string base = folder + "/kelvroplay-" + hashName(expandedPath(autosavePath));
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

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects, retrying while the holder has its lock but no socket yet.
int connectTo(const std::string& path, Clock::time_point deadline)
{
    const sockaddr_un addr = socketAddress(path);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        ::close(fd);
        if (msLeft(deadline) == 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool sendAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool receiptArrives(int fd, Clock::time_point deadline)
{
    for (;;) {
        pollfd p {fd, POLLIN, 0};
        const int r = ::poll(&p, 1, msLeft(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char byte = 0;
        return ::recv(fd, &byte, 1, 0) == 1 && byte == 1;
    }
}

}  // namespace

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

std::optional<std::vector<std::string>> decodePaths(const std::string& bytes)
{
    std::vector<std::string> paths;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos)
            return std::nullopt;
        if (end == at)
            return paths;
        paths.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
}

InstanceLock::InstanceLock(int lockFd, int listenFd, std::string socketPath)
    : lockFd_(lockFd), listenFd_(listenFd), socketPath_(std::move(socketPath))
{
}

InstanceLock::InstanceLock(InstanceLock&& o) noexcept
    : lockFd_(std::exchange(o.lockFd_, -1)), listenFd_(std::exchange(o.listenFd_, -1)),
      socketPath_(std::move(o.socketPath_))
{
    o.socketPath_.clear();
}

InstanceLock::~InstanceLock()
{
    if (listenFd_ >= 0)
        ::close(listenFd_);
    // The socket goes while the lock is still held, so it is never a newer
    // holder's socket that disappears.
    if (lockFd_ >= 0) {
        ::unlink(socketPath_.c_str());
        ::close(lockFd_);
    }
}

int InstanceLock::takeListener()
{
    return std::exchange(listenFd_, -1);
}

std::optional<InstanceLock> claimInstance(const std::string& autosavePath)
{
    const std::string base = basePath(autosavePath);
    if (base.empty())
        return InstanceLock(-1, -1, {});
    const std::string lockPath = base + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return InstanceLock(-1, -1, {});
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(lockFd);
        if (err == EWOULDBLOCK)
            return std::nullopt;
        return InstanceLock(-1, -1, {});
    }
    const std::string socketPath = base + ".sock";
    return InstanceLock(lockFd, listenOn(socketPath), socketPath);
}

HandOver handOverToRunningCopy(const std::string& autosavePath, const std::vector<std::string>& paths,
                               int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string base = basePath(autosavePath);
    if (base.empty())
        return HandOver::NoAnswer;
    const int fd = connectTo(base + ".sock", deadline);
    if (fd < 0)
        return HandOver::NoAnswer;
    const bool done = sendAll(fd, encodePaths(paths)) && receiptArrives(fd, deadline);
    ::close(fd);
    return done ? HandOver::Done : HandOver::NoAnswer;
}

InstanceServer::InstanceServer(InstanceLock lock, std::function<void(std::vector<std::string>)> onStart,
                               QObject* parent)
    : QObject(parent), lock_(std::move(lock)), server_(new QLocalServer(this)), onStart_(std::move(onStart))
{
    const int fd = lock_.takeListener();
    if (fd >= 0 && !server_->listen(fd))
        ::close(fd);
    connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
}

InstanceServer::~InstanceServer()
{
    delete server_;  // before the lock goes: it may remove its socket file
}

void InstanceServer::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto buffer = std::make_shared<std::string>();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
            const QByteArray chunk = socket->readAll();
            buffer->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
            std::optional<std::vector<std::string>> paths = decodePaths(*buffer);
            if (!paths)
                return;
            socket->write("\1", 1);
            socket->flush();
            socket->disconnectFromServer();
            guarded([this, &paths] { onStart_(std::move(*paths)); });
        });
    }
}

}  // namespace kelvro
