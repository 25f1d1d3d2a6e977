#include "platform/system/autosave_place.h"

#include "platform/system/files.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace kelvro {

namespace {

std::string stateFolder()
{
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return state;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.local/state";
    return {};
}

}  // namespace

std::string autosaveLocation(const std::string& besideBinary)
{
    const std::string full = expandedPath(besideBinary);
    if (full.empty() || full.front() != '/')
        return besideBinary;
    const std::string folder = full.substr(0, full.rfind('/') + 1);
    if (::access(folder.c_str(), W_OK | X_OK) == 0)
        return besideBinary;
    const std::string state = stateFolder();
    if (state.empty())
        return besideBinary;
    const std::string mirrored = state + "/kelvroplay" + full;
    std::error_code ec;
    std::filesystem::create_directories(mirrored.substr(0, mirrored.rfind('/')), ec);
    return ec ? besideBinary : mirrored;
}

}  // namespace kelvro
