#include "platform/system/files.h"

#include "platform/system/error.h"
#include "platform/system/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvro {

namespace {

std::string reason(int err)
{
    return std::strerror(err);
}

[[noreturn]] void failOpen(const std::string& path, int err)
{
    throw Error("Cannot open file \"" + expandedPath(path) + "\". " + reason(err));
}

[[noreturn]] void failCreate(const std::string& path, int err)
{
    throw Error("Cannot create file \"" + expandedPath(path) + "\". " + reason(err));
}

bool writeAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isPrivateFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

std::string expandedPath(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return path;
    std::string base = cwd;
    if (base.back() != '/')
        base += '/';
    return base + path;
}

std::string notRegularReason(unsigned mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return reason(EISDIR);
    if (S_ISFIFO(mode))
        return "Not a regular file: a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "Not a regular file: a device";
    if (S_ISSOCK(mode))
        return "Not a regular file: a socket";
    return "Not a regular file";
}

std::string readWholeFile(const std::string& path)
{
    // Non-blocking: opening a named pipe would otherwise wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        failOpen(path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        failOpen(path, err);
    }
    // A pipe never ends and a device such as /dev/zero never stops giving.
    if (const std::string why = notRegularReason(st.st_mode); !why.empty()) {
        ::close(fd);
        throw Error("Cannot open file \"" + expandedPath(path) + "\". " + why);
    }
    const std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // Straight into the string; a file that grows meanwhile is read to its end.
    std::string data(expected + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == data.size())
            data.resize(data.size() * 2 + 65536);
        ssize_t n = ::read(fd, data.data() + used, data.size() - used);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            failOpen(path, err);
        }
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(used);
    return data;
}

namespace {

// Over the old bytes, for a target that cannot be replaced by a new file.
// The space is claimed before the first byte changes, so a full disk fails
// with the old contents whole.
int writeInPlace(const std::string& target, const std::string& bytes)
{
    // Read as well: where the C library emulates the reservation (NFSv3,
    // sshfs) it reads each block back, and a write-only descriptor fails.
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno;
    int err = 0;
    const auto size = static_cast<off_t>(bytes.size());
    if (size > 0)
        err = ::posix_fallocate(fd, 0, size);
    if (err == EOPNOTSUPP || err == EINVAL)
        err = 0;  // no reservation on this file system; write and see
    if (err == 0 && (!writeAll(fd, bytes) || ::ftruncate(fd, size) != 0 || ::fsync(fd) != 0))
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

// A new file named .kelvro-save-XXXXXX beside the target, or -1 with errno.
// Created 0666 so that the kernel applies the umask and the folder's default
// ACL, as for any new file: reading the umask means setting it, and that is
// process-wide, racing every other thread that creates a file meanwhile.
int createTemporaryBeside(const std::string& target, std::string& name)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folderOf(target) + "/.kelvro-save-";
        for (int i = 0; i < 6; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Through a temporary file beside the target, renamed over it. Both writers
// return 0 or the errno that stopped them.
int writeReplacing(const std::string& target, const std::string& bytes, const struct stat* old)
{
    std::string tmp;
    const int fd = createTemporaryBeside(target, tmp);
    if (fd < 0)
        return errno;
    int err = 0;
    if ((old && ::fchmod(fd, old->st_mode & 07777) != 0) || !writeAll(fd, bytes) || ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0)
        ::unlink(tmp.c_str());
    return err;
}

}  // namespace

bool replacedBySave(const struct stat& st, unsigned backupLinks)
{
    return st.st_nlink <= 1 + backupLinks && st.st_uid == ::geteuid();
}

void writeWholeFile(const std::string& path, const std::string& bytes, unsigned backupLinks)
{
    if (path.empty())
        failCreate(path, ENOENT);
    // Write through a link to the file it names, so the link survives.
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && ::realpath(path.c_str(), resolved))
        target = resolved;

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        failCreate(path, EISDIR);
    // With its old bytes kept aside, a file's own bits no longer stop the
    // save: it was about to be moved away before it was ever written.
    if (exists && backupLinks == 0 && ::access(target.c_str(), W_OK) != 0)
        failCreate(path, errno);
    if (exists && !S_ISREG(st.st_mode))
        throw Error("Cannot create file \"" + expandedPath(path) + "\". " + notRegularReason(st.st_mode));

    // A new file would drop the other hard links and become the saver's own.
    const bool shared = exists && !replacedBySave(st, backupLinks);
    if (backupLinks > 0)
        st.st_mode |= S_IRUSR | S_IWUSR;
    int err = shared ? writeInPlace(target, bytes) : writeReplacing(target, bytes, exists ? &st : nullptr);
    // A folder the user may not write, holding a file the user may.
    if (!shared && exists && (err == EACCES || err == EPERM || err == EROFS))
        err = writeInPlace(target, bytes) == 0 ? 0 : err;
    if (err != 0)
        failCreate(path, err);
}

std::string copyFile(const std::string& from, const std::string& to)
{
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0)
        return reason(errno);
    std::string bytes;
    try {
        bytes = readWholeFile(from);
    } catch (const Error& e) {
        return e.what();
    }
    const int err = writeReplacing(to, bytes, &st);
    return err == 0 ? std::string() : reason(err);
}

std::string deleteFile(const std::string& path)
{
    if (::unlink(path.c_str()) == 0)
        return {};
    return reason(errno);
}

std::string renameFile(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return reason(errno);
}

std::string executablePath()
{
    // Taken once: after the program file is replaced, the link reads
    // ".../name (deleted)".
    static const std::string path = [] {
        char buf[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n <= 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
    }();
    return path;
}

// A playlist or a cover tells what the user listens to: folders made for
// them are private, as the XDG rules ask of the state folder.
bool makePrivateFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kelvro
