#pragma once
// The playlist text file: one path per line, each followed by CR LF, no
// header, the bytes as they are. Reading accepts CR LF, LF or CR as a line
// end and stops at the first NUL byte.
#include <string>
#include <string_view>
#include <vector>

namespace kelvro {

std::vector<std::string> parsePlaylist(std::string_view bytes);
// A path with a line feed or a carriage return would come back as two
// entries (or as an entry for some other file), so none is ever written:
// each is left out, and named on standard error.
std::string formatPlaylist(const std::vector<std::string>& paths);

// False for a path that no line of a playlist can hold.
bool fitsOnALine(std::string_view path);
// The paths that fit on a line, in order; every other one is skipped with a
// one-line reason on standard error. Every way into the playlist goes
// through this.
std::vector<std::string> listablePaths(std::vector<std::string> paths);

// Throw Error("Cannot open file ...") / Error("Cannot create file ...").
std::vector<std::string> readPlaylistFile(const std::string& path);
// backupLinks as for writeWholeFile().
void writePlaylistFile(const std::string& path, const std::vector<std::string>& paths, unsigned backupLinks = 0);

}  // namespace kelvro
