#pragma once
// The playlist text file: one path per line, each followed by CR LF, no
// header, the bytes as they are. Reading accepts CR LF, LF or CR as a line
// end and stops at the first NUL byte.
#include <string>
#include <string_view>
#include <vector>

namespace kelvro {

std::vector<std::string> parsePlaylist(std::string_view bytes);
std::string formatPlaylist(const std::vector<std::string>& paths);

// Throw Error("Cannot open file ...") / Error("Cannot create file ...").
std::vector<std::string> readPlaylistFile(const std::string& path);
void writePlaylistFile(const std::string& path, const std::vector<std::string>& paths);

}  // namespace kelvro
