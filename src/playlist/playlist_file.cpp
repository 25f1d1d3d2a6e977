#include "playlist/playlist_file.h"

#include "platform/system/files.h"

#include <algorithm>

namespace kelvro {

std::vector<std::string> parsePlaylist(std::string_view bytes)
{
    bytes = bytes.substr(0, bytes.find('\0'));
    // Playlists written elsewhere may start with a UTF-8 byte-order mark; it is
    // never part of a path.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        lines.emplace_back(bytes.substr(pos, end - pos));
        pos = end;
        if (pos < bytes.size() && bytes[pos] == '\r')
            ++pos;
        if (pos < bytes.size() && bytes[pos] == '\n')
            ++pos;
    }
    return lines;
}

std::string formatPlaylist(const std::vector<std::string>& paths)
{
    std::size_t size = 0;
    for (const auto& p : paths)
        size += p.size() + 2;
    std::string out;
    out.reserve(size);
    for (const auto& p : paths) {
        out += p;
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> readPlaylistFile(const std::string& path)
{
    return parsePlaylist(readWholeFile(path));
}

void writePlaylistFile(const std::string& path, const std::vector<std::string>& paths)
{
    writeWholeFile(path, formatPlaylist(paths));
}

}  // namespace kelvro
