#pragma once
// Files given from outside the program (command line, another start, a drop)
// as the add command takes them.
#include <string>
#include <vector>

namespace kelvro {

// The endings, lower case and without the dot, of the audio files that a
// folder contributes.
const std::vector<std::string>& audioFileEndings();

// In the given order: a regular file as it is, whatever its ending; a folder
// as its audio files, recursively, each folder's entries sorted by name
// (bytes) with files and subfolders interleaved; anything else (missing,
// devices, pipes) skipped. Links are followed for given paths and files, not
// into linked subfolders, so a loop cannot recur forever.
std::vector<std::string> filesToAdd(const std::vector<std::string>& given);

}  // namespace kelvro
