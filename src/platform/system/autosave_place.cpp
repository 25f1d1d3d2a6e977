#include "platform/system/autosave_place.h"

#include "platform/system/files.h"

#include <cstdlib>
#include <pwd.h>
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
