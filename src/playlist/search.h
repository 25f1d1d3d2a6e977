#pragma once
// The search window's rules on plain lines: which display lines are hits,
// the hit list's extent, and the lines "Play this list" shows.
#include <string>
#include <vector>

namespace kelvro {

// Indexes of the lines (already upper-cased) that hold the upper-cased
// needle; an empty needle is found nowhere.
std::vector<int> hitIndexes(const std::vector<std::string>& upperLines, const std::string& upperNeedle);

// The hit list's extent for font size s, longest hit M characters and width
// W pixels: (s-2)M+5 when wider than W, else 0; above size 12 and again above
// 18 a smaller value takes over when (s-2)M alone exceeds W.
int hitListExtent(int fontSize, int longest, int width);

// "Play this list": the file-name part of every path, numbered by its
// position, except that a name holding "]" stays bare.
std::vector<std::string> playThisListLines(const std::vector<std::string>& paths);

}  // namespace kelvro
