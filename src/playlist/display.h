#pragma once
// Display lines of the playlist and the rules for the list's sideways extent.
// Lengths are in characters, extents in pixels, font sizes in points.
#include <optional>
#include <string>
#include <vector>

namespace kelvro {

// "12 ] song.mp3"
std::string displayLine(int number, const std::string& text);

struct NumberedLines {
    std::vector<std::string> lines;
    int longest = 0;  // characters of the longest numbered line
};

// File-name part of every path, numbered from 1.
NumberedLines numberedNames(const std::vector<std::string>& paths);

// Characters of the longest line; 0 for none.
int longestLength(const std::vector<std::string>& lines);

// (S - 2) x L + 5, the extent that shows a line of L characters.
int baseExtent(int fontSize, int longest);

// The tests the handlers apply before setting an extent. Each returns the
// extent to set, or nothing to leave it unchanged.
// E > W: set E (start-up, Load list).
std::optional<int> extentIfWider(int fontSize, int longest, int width);
// (S - 2) x L > W: set E (Add files, sorting, shuffling).
std::optional<int> extentIfTextWider(int fontSize, int longest, int width);
// E < W: 0, else E (Delete from list; nothing for an empty list).
std::optional<int> extentOrZero(int fontSize, int longest, int width, bool empty);

// The autosave playlist: the executable's full path less its last ten
// characters, then "Npl".
std::string autosavePath(const std::string& executable);

}  // namespace kelvro
