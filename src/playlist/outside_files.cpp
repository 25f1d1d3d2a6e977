#include "playlist/outside_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace kelvro {

namespace fs = std::filesystem;

const std::vector<std::string>& audioFileEndings()
{
    static const std::vector<std::string> endings = {"aac", "aif", "aiff", "au",   "flac", "m4a", "mka", "mp2",
                                                     "mp3", "oga", "ogg",  "opus", "wav",  "wma", "wv"};
    return endings;
}

namespace {

bool isAudioName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string ending = name.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
    const auto& known = audioFileEndings();
    return std::find(known.begin(), known.end(), ending) != known.end();
}

void addFolder(const fs::path& folder, std::vector<std::string>& out)
{
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().native() < b.path().filename().native(); });
    for (const fs::directory_entry& e : entries) {
        std::error_code statError;
        if (e.is_symlink(statError) ? false : e.is_directory(statError))
            addFolder(e.path(), out);
        else if (e.is_regular_file(statError) && isAudioName(e.path().filename().native()))
            out.push_back(e.path().native());
    }
}

}  // namespace

std::vector<std::string> filesToAdd(const std::vector<std::string>& given)
{
    std::vector<std::string> files;
    for (const std::string& path : given) {
        std::error_code ec;
        const fs::file_status st = fs::status(path, ec);
        if (fs::is_regular_file(st))
            files.push_back(path);
        else if (fs::is_directory(st))
            addFolder(path, files);
    }
    return files;
}

}  // namespace kelvro
