/*
 * Tests within a time limit whether a D-Bus address has a live bus behind it, using plain sockets.
 * busAnswers takes the unix socket from the address, connects without blocking, sends the opening
 * of the authentication handshake and waits for reply bytes. An address whose first entry gives no
 * such socket counts as answering, since it cannot be tested here.
 */
#include "platform/bus/bus_probe.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kelvro {

namespace {

using Clock = std::chrono::steady_clock;

// D-Bus address values escape bytes as %XX.
std::string unescaped(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        unsigned hex = 0;
        // Two characters must follow the percent sign, else it is copied as it stands: "a%2db"
        // becomes "a-b", while "a%2" stays.
        if (value[i] == '%' && i + 2 < value.size() && std::sscanf(value.c_str() + i + 1, "%2x", &hex) == 1) {
            out += static_cast<char>(hex);
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

struct SocketName {
    std::string name;
    // An abstract name has no file; a leading NUL in sun_path marks it.
    bool abstract = false;
};

// The first unix:path= or unix:abstract= entry of the address.
std::optional<SocketName> unixSocketOf(const std::string& address)
{
    const std::string first = address.substr(0, address.find(';'));
    if (first.rfind("unix:", 0) != 0)
        return std::nullopt;
    // Starts behind "unix:". In "unix:path=/tmp/bus,guid=12" the first pair is "path=/tmp/bus",
    // which gives "/tmp/bus".
    std::size_t at = 5;
    while (at < first.size()) {
        // The last pair has no comma. Without the cap, npos + 1 would wrap to 0 and the scan would
        // start over.
        const std::size_t end = std::min(first.find(',', at), first.size());
        const std::string pair = first.substr(at, end - at);
        if (pair.rfind("path=", 0) == 0)
            return SocketName {unescaped(pair.substr(5)), false};
        if (pair.rfind("abstract=", 0) == 0)
            return SocketName {unescaped(pair.substr(9)), true};
        at = end + 1;
    }
    return std::nullopt;
}

// A socket connected without blocking; -1 when the bus is gone or its queue
// is full.
int connectTo(const SocketName& socketName)
{
    sockaddr_un sa {};
    sa.sun_family = AF_UNIX;
    // A path needs its terminating NUL, an abstract name its leading one.
    if (socketName.name.empty() || socketName.name.size() >= sizeof sa.sun_path)
        return -1;
    char* dest = sa.sun_path + (socketName.abstract ? 1 : 0);
    std::memcpy(dest, socketName.name.data(), socketName.name.size());
    // The length is exact because each byte counted is part of an abstract name; the whole
    // structure's size would name a different socket.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (socketName.abstract ? 1 : 0) +
                                               socketName.name.size() + (socketName.abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends a NUL byte, then the user id's decimal digits in hex: 1000 goes out as 31303030. A refusal
// counts as an answer too, since it shows that the bus is serving.
bool answersBefore(int fd, Clock::time_point deadline)
{
    char uid[32];
    std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(::getuid()));
    std::string hello(1, '\0');
    hello += "AUTH EXTERNAL ";
    for (const char* c = uid; *c; ++c) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*c));
        hello += hex;
    }
    hello += "\r\n";
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. A partial send counts as
    // no answer.
    if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
        return false;
    for (;;) {
        // Worked out anew each round, so interrupted polls cannot stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        char reply[64];
        // A timeout gives ready 0, and a peer that hangs up gives recv 0: both mean no answer.
        return ready == 1 && ::recv(fd, reply, sizeof reply, 0) > 0;
    }
}

}  // namespace

bool busAnswers(const std::string& address, std::chrono::milliseconds limit)
{
    const std::optional<SocketName> socketName = unixSocketOf(address);
    if (!socketName)
        return true;
    const Clock::time_point deadline = Clock::now() + limit;
    const int fd = connectTo(*socketName);
    if (fd < 0)
        return false;
    const bool answered = answersBefore(fd, deadline);
    ::close(fd);
    return answered;
}

}  // namespace kelvro
