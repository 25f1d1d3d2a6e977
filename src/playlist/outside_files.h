#pragma once
// Files given from outside the program (command line, another start, a drop)
// as the add command takes them.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kelvro {

// In the given order: a regular file as it is, whatever its ending; a folder
// as its audio files, recursively, each folder's entries sorted by name
// (bytes) with files and subfolders interleaved; anything else (missing,
// devices, pipes) skipped. Links are followed for given paths and files, not
// into linked subfolders, so a loop cannot recur forever.
//
// A given path whose file system stops answering for lookupDeadline() gives
// nothing (its lookup is left waiting on a thread of its own) and the rest go
// on; nothing under the place where it waits is asked again until it answers
// (see lookup.h). Once cancel is set the result is incomplete and comes soon. Blocks for
// as long as the walk takes: call it off the window thread.
std::vector<std::string> filesToAdd(std::vector<std::string> given,
                                    std::shared_ptr<const std::atomic<bool>> cancel = {});

}  // namespace kelvro
