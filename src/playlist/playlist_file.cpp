#include "playlist/playlist_file.h"

#include "platform/system/files.h"

#include <algorithm>
#include <cstdio>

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
    // A plain scan: find_first_of() looks each byte up in its set with a call
    // of its own, a third of the parse of a long list.
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* stop = p;
        while (stop < end && *stop != '\r' && *stop != '\n')
            ++stop;
        lines.emplace_back(p, static_cast<std::size_t>(stop - p));
        p = stop;
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
    }
    return lines;
}

namespace {

// The name on one line, its line breaks shown as \n and \r.
std::string shownOnOneLine(std::string_view path)
{
    std::string shown;
    for (char c : path) {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else
            shown += c;
    }
    return shown;
}

void reportUnlistable(std::string_view path)
{
    std::fprintf(stderr, "kelvroplay: \"%s\": a name with a line break cannot be kept in a playlist; skipped\n",
                 shownOnOneLine(path).c_str());
}

}  // namespace

bool fitsOnALine(std::string_view path)
{
    return path.find_first_of("\r\n") == std::string_view::npos;
}

std::vector<std::string> listablePaths(std::vector<std::string> paths)
{
    std::erase_if(paths, [](const std::string& p) {
        if (fitsOnALine(p))
            return false;
        reportUnlistable(p);
        return true;
    });
    return paths;
}

std::string formatPlaylist(const std::vector<std::string>& paths)
{
    std::size_t size = 0;
    for (const auto& p : paths)
        size += p.size() + 2;
    std::string out;
    out.reserve(size);
    for (const auto& p : paths) {
        if (!fitsOnALine(p)) {
            reportUnlistable(p);
            continue;
        }
        out += p;
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> readPlaylistFile(const std::string& path)
{
    return parsePlaylist(readWholeFile(path));
}

void writePlaylistFile(const std::string& path, const std::vector<std::string>& paths, unsigned backupLinks)
{
    writeWholeFile(path, formatPlaylist(paths), backupLinks);
}

}  // namespace kelvro
