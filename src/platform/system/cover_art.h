#pragma once
// Picture files that show a track's cover, for a desktop that wants an
// address rather than the bytes. Both calls touch the file system and may
// wait on a slow one: for worker threads.
#include <string>

namespace kelvro {

// The folder pictures are kept in: $XDG_CACHE_HOME/kelvroplay, or
// ~/.cache/kelvroplay without it. Empty when neither can be told.
std::string pictureCacheFolder();

// A picture taken from inside a file, kept as a file of the cache folder
// named by the SHA-256 of its bytes and an extension from its MIME type
// ("image/jpeg": .jpg): a picture that many tracks carry is written once, and
// never written again while its file is there. Written through a temporary
// file, so a reader never sees half a picture. The file's path; empty when it
// could not be written.
std::string cachedPicture(const std::string& bytes, const std::string& mimeType);

// A picture named cover or folder (.jpg, .jpeg or .png; any case) in the
// folder of file; empty when there is none.
std::string coverBeside(const std::string& file);

}  // namespace kelvro
