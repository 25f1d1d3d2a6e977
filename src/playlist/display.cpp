/*
 * Builds the numbered lines shown for the playlist, works out how wide the list must scroll, and
 * derives the autosave path. The longest line's character count, found while numbering or by
 * longestLength(), feeds baseExtent(), and the three extent rules decide whether its result is
 * applied.
 */
#include "playlist/display.h"

#include "platform/system/text.h"

#include <algorithm>
#include <charconv>

namespace kelvro {

namespace {

// One allocation per line: these run over the whole list at every rebuild.
std::string composeLine(int number, std::string_view text)
{
    // A 32-bit int needs at most 11 characters with its sign, so to_chars() cannot run out of
    // room.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    std::string line;
    line.reserve(static_cast<std::size_t>(end - digits) + 3 + text.size());
    line.append(digits, end);
    line.append(" ] ");
    line.append(text);
    return line;
}

}  // namespace

std::string displayLine(int number, const std::string& text)
{
    return composeLine(number, text);
}

NumberedLines numberedNames(const std::vector<std::string>& paths)
{
    NumberedLines out;
    out.lines.reserve(paths.size());
    int number = 1;
    for (const auto& path : paths) {
        out.lines.push_back(composeLine(number++, fileNamePartView(path)));
        const int len = charLength(out.lines.back());
        if (len > out.longest)
            out.longest = len;
    }
    return out;
}

int longestLength(const std::vector<std::string>& lines)
{
    int longest = 0;
    for (const std::string& line : lines)
        longest = std::max(longest, charLength(line));
    return longest;
}

int baseExtent(int fontSize, int longest)
{
    // Size 10 and 40 characters give 8 * 40 + 5 = 325.
    return (fontSize - 2) * longest + 5;
}

std::optional<int> extentIfWider(int fontSize, int longest, int width)
{
    const int e = baseExtent(fontSize, longest);
    return e > width ? std::optional<int>(e) : std::nullopt;
}

std::optional<int> extentIfTextWider(int fontSize, int longest, int width)
{
    // The 5 extra pixels are left out of the test: with 320 of text and a width of 322 nothing is
    // set, while extentIfWider() would set 325.
    return (fontSize - 2) * longest > width ? std::optional<int>(baseExtent(fontSize, longest)) : std::nullopt;
}

std::optional<int> extentOrZero(int fontSize, int longest, int width, bool empty)
{
    if (empty)
        return std::nullopt;
    const int e = baseExtent(fontSize, longest);
    return e < width ? 0 : e;
}

std::string autosavePath(const std::string& executable)
{
    // A path shorter than ten characters keeps all of them.
    if (charLength(executable) < 10)
        return executable + "Npl";
    // "/opt/kelvroplay" loses its ten-character name and becomes "/opt/Npl".
    return dropLastChars(executable, 10) + "Npl";
}

}  // namespace kelvro
