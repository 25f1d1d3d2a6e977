// The playlist file reader, as the autosave, .kv, .QnP and M3U files reach it:
// bytes from a file, through the line rules, back out through the writer.
#include "fuzz_check.h"
#include "playlist/playlist_file.h"

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

std::string scratchFile()
{
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/kelvro-fuzz-" + std::to_string(getpid()) + ".kv";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> entries = kelvro::parsePlaylist(bytes);

    std::size_t consumed = 0;
    for (const std::string& e : entries) {
        FUZZ_CHECK(e.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        consumed += e.size();
    }
    FUZZ_CHECK(consumed <= size);
    // Every line end makes at most one entry, and the text before a NUL makes the rest.
    FUZZ_CHECK(entries.size() <= size);

    // What the writer writes, the reader reads back (a byte-order mark at the
    // very start is the one thing the reader drops by design).
    const std::string written = kelvro::formatPlaylist(entries);
    if (entries.empty() || !entries.front().starts_with("\xEF\xBB\xBF"))
        FUZZ_CHECK(kelvro::parsePlaylist(written) == entries);

    // The same bytes through a real file.
    static const std::string path = scratchFile();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
    FUZZ_CHECK(kelvro::readPlaylistFile(path) == entries);
    return 0;
}
