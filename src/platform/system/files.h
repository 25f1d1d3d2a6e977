#pragma once
// File system operations as the handlers use them. Failures that the handlers
// report throw Error with the texts the program shows:
//   Cannot open file "<full path>". <system reason>
//   Cannot create file "<full path>". <system reason>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kelvro {

// A regular file (following links); a directory does not count.
bool isRegularFile(const std::string& path);

// A folder (not a link) of this user's that nobody else may enter: a socket
// found in it was put there by this user.
bool isPrivateFolder(const std::string& path);

// Makes `folder` and each missing folder on the way 0700 (what is there stays
// as the user set it); true when it is a folder at the end.
bool makePrivateFolders(const std::string& folder);

// The name expanded against the current folder, as shown in messages.
std::string expandedPath(const std::string& path);

// Regular files only: a pipe or a device is refused with
// Cannot open file "<full path>". Not a regular file: a named pipe
std::string readWholeFile(const std::string& path);

// Empty for a regular file, else why a file of this st_mode is no playlist
// or track ("Is a directory", "Not a regular file: a named pipe"...).
std::string notRegularReason(unsigned mode);

// Replaces the file's contents so that a crash or a full disk never leaves a
// truncated file behind: the bytes go to a temporary file in the same folder
// which is then renamed over the target (keeping an existing file's mode).
// A target with other hard links or another owner, or one in a folder where
// no temporary file can be made, is written in place (space claimed first,
// then fsync) so that links, owner and the save itself survive.
// backupLinks: hard links to the file that the caller made itself to keep
// its old bytes. They do not make the file count as shared; and its own
// permission bits do not stop the save: the new file keeps them, readable and
// writable by its owner.
void writeWholeFile(const std::string& path, const std::string& bytes, unsigned backupLinks = 0);
// Whether writeWholeFile() replaces a file of this kind by a new one (and so
// leaves the old inode untouched) rather than writing over its bytes.
bool replacedBySave(const struct stat& st, unsigned backupLinks = 0);
// The bytes of `from` (links followed) as a new file `to` with the same
// permission bits, through a temporary file: empty on success, else why not.
std::string copyFile(const std::string& from, const std::string& to);

// Returns an empty string on success, else the system's reason.
std::string deleteFile(const std::string& path);
// Same: empty on success, else the system's reason. Replaces `to`.
std::string renameFile(const std::string& from, const std::string& to);

// The path the program was started from, read at the first call: make that
// call at start-up, before the program file can be replaced.
std::string executablePath();

}  // namespace kelvro
