#include "platform/system/set_aside.h"

#include "platform/system/files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace kelvro {

namespace {

enum class Slot { Free, File, Blocked };

Slot slotAt(const std::string& name, std::string& why)
{
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return Slot::Free;
        why = "\"" + name + "\": " + std::strerror(errno);
        return Slot::Blocked;
    }
    // A link moves as itself, as an autosave that is a link was set aside.
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        return Slot::File;
    why = "\"" + name + "\": " + notRegularReason(st.st_mode);
    return Slot::Blocked;
}

}  // namespace

SetAside::SetAside(std::string path, int kept) : path_(std::move(path)), kept_(kept) {}

std::string SetAside::copyName(int n) const
{
    return n == 1 ? path_ + "~" : path_ + "~" + std::to_string(n);
}

// Moves every copy in the way of the newest name up one name.
std::string SetAside::shiftOlder(int& used)
{
    // Only as many copies move up as it takes to free the newest name; the
    // one past the kept ones is a spare that may hold an earlier leftover.
    std::string why;
    used = 0;
    for (; used < kept_; ++used) {
        const Slot slot = slotAt(copyName(used + 1), why);
        if (slot == Slot::Blocked)
            return why;
        if (slot == Slot::Free)
            break;
    }
    if (used == kept_ && slotAt(copyName(kept_ + 1), why) == Slot::Blocked)
        return why;
    for (int n = used; n >= 1; --n) {
        if (std::string failure = renameFile(copyName(n), copyName(n + 1)); !failure.empty()) {
            shiftBack(n + 2, used - n);
            return "\"" + copyName(n) + "\": " + failure;
        }
    }
    return {};
}

std::string SetAside::move()
{
    int used = 0;
    if (std::string why = shiftOlder(used); !why.empty())
        return why;
    return moveNewest(used);
}

std::string SetAside::keep()
{
    int used = 0;
    if (std::string why = shiftOlder(used); !why.empty())
        return why;
    return keepNewest(used);
}

std::string SetAside::moveNewest(int shifted)
{
    if (std::string failure = renameFile(path_, copyName(1)); !failure.empty()) {
        shiftBack(2, shifted);
        return "\"" + path_ + "\": " + failure;
    }
    shifted_ = shifted;
    newest_ = Newest::Moved;
    return {};
}

std::string SetAside::keepNewest(int shifted)
{
    // A link is what the user put there: it stays, and its file's old bytes
    // are kept. A link can't hold them once the save has replaced that file.
    struct stat st {};
    std::string failure;
    if (::stat(path_.c_str(), &st) != 0) {
        failure = std::strerror(errno);
    } else if (replacedBySave(st, 1) &&
               ::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, copyName(1).c_str(), AT_SYMLINK_FOLLOW) == 0) {
        newest_ = Newest::Linked;
    } else if (failure = copyFile(path_, copyName(1)); failure.empty()) {
        // Written over in place (other links, another owner), or no hard
        // links here (another file system behind a link, FAT).
        newest_ = Newest::Copied;
    }
    if (!failure.empty()) {
        shiftBack(2, shifted);
        return "\"" + path_ + "\": " + failure;
    }
    shifted_ = shifted;
    return {};
}

// Copies at names from .. from+count-1 back down one name each.
void SetAside::shiftBack(int from, int count)
{
    for (int n = from; n < from + count; ++n)
        renameFile(copyName(n), copyName(n - 1));
}

void SetAside::undo()
{
    if (newest_ == Newest::Copied) {
        newest_ = Newest::None;
        shifted_ = 0;
        return;
    }
    if (newest_ == Newest::Moved)
        renameFile(copyName(1), path_);
    else
        deleteFile(copyName(1));
    shiftBack(2, shifted_);
    shifted_ = 0;
    newest_ = Newest::None;
}

void SetAside::finish()
{
    if (shifted_ == kept_)
        deleteFile(copyName(kept_ + 1));
    shifted_ = 0;
    newest_ = Newest::None;
}

}  // namespace kelvro
