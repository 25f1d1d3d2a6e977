/*
 * Supplies a picture file for a track in two ways: it stores bytes taken from inside a music file
 * in a cache folder, or searches the track's folder for a suitably named picture. A stored file is
 * named by its content, so finding that name on disk is enough to reuse it and no index is kept.
 * Both ways give a path, or an empty string when there is no picture to offer.
 */
#include "platform/system/cover_art.h"

#include "platform/system/error.h"
#include "platform/system/files.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace kelvro {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes of a UTF-8 name can be in a plain char.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A name that an image type's subtype would make unsafe or empty becomes .img.
std::string extensionFor(const std::string& mimeType)
{
    const std::string type = lowered(mimeType);
    const std::string prefix = "image/";
    if (type.compare(0, prefix.size(), prefix) != 0)
        return "img";
    // The subtype becomes part of a file name, so only short alphanumeric ones pass: image/png
    // gives png, while image/svg+xml gives img because of the plus sign.
    std::string sub = type.substr(prefix.size());
    if (sub == "jpeg" || sub == "jpg" || sub == "pjpeg")
        return "jpg";
    const bool plain = std::all_of(sub.begin(), sub.end(), [](unsigned char c) { return std::isalnum(c); });
    // The test for empty is needed on its own, since std::all_of is true for an empty range.
    if (sub.empty() || sub.size() > 8 || !plain)
        return "img";
    return sub;
}

// 0: cover, 1: folder, -1: neither.
int coverRank(const std::string& name)
{
    const std::string low = lowered(name);
    // Splitting at the last dot makes "Cover.JPG" the stem "cover", rank 0, while
    // "cover.front.jpg" has the stem "cover.front" and ranks -1.
    const std::size_t dot = low.rfind('.');
    if (dot == std::string::npos)
        return -1;
    const std::string ext = low.substr(dot + 1);
    if (ext != "jpg" && ext != "jpeg" && ext != "png")
        return -1;
    const std::string stem = low.substr(0, dot);
    return stem == "cover" ? 0 : stem == "folder" ? 1 : -1;
}

}  // namespace

std::string pictureCacheFolder()
{
    // Only absolute values count; a relative one would move the cache with the working directory.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && *cache == '/')
        return std::string(cache) + "/kelvroplay";
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return std::string(home) + "/.cache/kelvroplay";
    return {};
}

std::string cachedPicture(const std::string& bytes, const std::string& mimeType)
{
    const std::string folder = pictureCacheFolder();
    if (bytes.empty() || folder.empty() || !makePrivateFolders(folder))
        return {};
    const QByteArray hash = QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                                     QCryptographicHash::Sha256)
                                .toHex();
    // Equal bytes with an equal extension share one file; the same bytes under another image type
    // get a second one.
    const std::string path = folder + "/" + hash.toStdString() + "." + extensionFor(mimeType);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return path;
    try {
        writeWholeFile(path, bytes);
    } catch (const Error&) {
        // A failed write costs only the cover: the caller gets an empty path and keeps the tags it
        // has read.
        return {};
    }
    return path;
}

std::string coverBeside(const std::string& file)
{
    const std::string full = expandedPath(file);
    const std::size_t slash = full.rfind('/');
    if (slash == std::string::npos)
        return {};
    const std::string folder = slash == 0 ? std::string("/") : full.substr(0, slash);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    std::string best;
    // One above the worst real rank, so the first candidate gets through.
    int bestRank = 2;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const int rank = coverRank(name);
        // Several candidates: cover before folder, then by name, so that the
        // same folder always shows the same picture.
        if (rank < 0 || rank > bestRank || (rank == bestRank && name >= best))
            continue;
        const std::string path = (folder == "/" ? "" : folder) + "/" + name;
        struct stat st {};
        // stat() follows links, so a link to a picture counts, but a folder named cover.jpg does
        // not. Testing before best changes keeps such an entry from displacing a usable one. Given
        // folder.png, cover.png and cover.jpg, the result is cover.jpg.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        best = name;
        bestRank = rank;
    }
    ::closedir(dir);
    return best.empty() ? std::string() : (folder == "/" ? "" : folder) + "/" + best;
}

}  // namespace kelvro
