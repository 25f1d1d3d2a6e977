// A file system whose lookups hang, as a hard network mount does when its
// server is gone. While the file named by STALL_FS_GATE exists, every call
// but the mount's own look at its root waits; removing it lets them go.
// With STALL_FS_ONLY, only the calls on that one path wait (one slow file on
// a live disk). With STALL_FS_LOG, each call is appended to that file as
// "<call> <path>" when it is made. Holds /a.mp3 and /folder/b.mp3.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kContent[] = "not really audio\n";

void waitForGate(const char* call, const char* path)
{
    if (const char* log = std::getenv("STALL_FS_LOG")) {
        static std::mutex m;
        std::lock_guard lock(m);
        if (std::FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s %s\n", call, path);
            std::fclose(f);
        }
    }
    const char* only = std::getenv("STALL_FS_ONLY");
    if (only && std::strcmp(only, path) != 0)
        return;
    const char* gate = std::getenv("STALL_FS_GATE");
    while (gate && ::access(gate, F_OK) == 0)
        ::usleep(5000);
}

int getAttr(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    const std::string p = path;
    if (p != "/")
        waitForGate("getattr", path);
    if (p == "/" || p == "/folder") {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (p == "/a.mp3" || p == "/folder/b.mp3") {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_size = sizeof kContent - 1;
        return 0;
    }
    return -ENOENT;
}

int readDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    waitForGate("readdir", path);
    const std::string p = path;
    if (p != "/" && p != "/folder")
        return -ENOENT;
    fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, p == "/" ? "a.mp3" : "b.mp3", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    if (p == "/")
        fill(buf, "folder", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int openFile(const char* path, fuse_file_info*)
{
    waitForGate("open", path);
    return 0;
}

int readFile(const char* path, char* buf, size_t size, off_t offset, fuse_file_info*)
{
    waitForGate("read", path);
    const auto length = static_cast<off_t>(sizeof kContent - 1);
    if (offset >= length)
        return 0;
    const size_t n = std::min(size, static_cast<size_t>(length - offset));
    std::memcpy(buf, kContent + offset, n);
    return static_cast<int>(n);
}

int unlinkFile(const char* path)
{
    waitForGate("unlink", path);
    return -EACCES;
}

}  // namespace

int main(int argc, char** argv)
{
    fuse_operations ops {};
    ops.getattr = getAttr;
    ops.readdir = readDir;
    ops.open = openFile;
    ops.read = readFile;
    ops.unlink = unlinkFile;
    return fuse_main(argc, argv, &ops, nullptr);
}
