#pragma once
// Where the autosave playlist really lives.
#include <string>

namespace kelvro {

// besideBinary (the path the executable's own path gives) when its folder can
// be written and is not under /usr. Otherwise, as for a copy installed in a
// system folder, the same path mirrored under the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state of $HOME or of the user's entry in the
// password database) + "/kelvroplay", created on the way (each new folder 0700,
// existing ones untouched), so that copies installed in different folders
// still keep different playlists. Where no
// state folder can be made, besideBinary all the same (saving then reports
// its own error).
std::string autosaveLocation(const std::string& besideBinary);

}  // namespace kelvro
