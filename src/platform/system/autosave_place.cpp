#include "platform/system/autosave_place.h"

#include "platform/system/files.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvro {

namespace {

std::string stateFolder()
{
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return state;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.local/state";
    // A cron job or a service may run with neither set.
    if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir && *user->pw_dir == '/')
        return std::string(user->pw_dir) + "/.local/state";
    return {};
}

// Each missing folder on the way is made 0700, as the XDG rules ask of the
// state folder: a playlist tells what the user listens to. Folders that are
// already there stay as the user set them.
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

}  // namespace

std::string autosaveLocation(const std::string& besideBinary)
{
    const std::string full = expandedPath(besideBinary);
    if (full.empty() || full.front() != '/')
        return besideBinary;
    const std::string folder = full.substr(0, full.rfind('/') + 1);
    // The system's own folders stay as the package put them, even for root.
    const bool installed = folder.compare(0, 5, "/usr/") == 0;
    if (!installed && ::access(folder.c_str(), W_OK | X_OK) == 0)
        return besideBinary;
    const std::string state = stateFolder();
    if (state.empty())
        return besideBinary;
    const std::string mirrored = state + "/kelvroplay" + full;
    return makePrivateFolders(mirrored.substr(0, mirrored.rfind('/'))) ? mirrored : besideBinary;
}

}  // namespace kelvro
