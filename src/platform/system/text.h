#pragma once
// Path and text rules that differ between platforms. Strings hold the path
// bytes as they are (UTF-8 here); lengths count characters.
#include <string>
#include <string_view>

namespace kelvro {

// POSIX: "/" separates folders and ":" is an ordinary character.
constexpr char kPathDelimiter = '/';
bool isNameDelimiter(char c);

// The text after the last delimiter; the whole path when it has none.
std::string fileNamePart(const std::string& path);
std::string_view fileNamePartView(std::string_view path);
bool containsPathDelimiter(const std::string& path);

// Characters, not bytes (a stray byte of broken UTF-8 counts as one).
int charLength(const std::string& text);
std::string dropLastChars(const std::string& text, int n);

// The one case-insensitive rule of the program, shared by sorting and search:
// text is upper-cased by the Unicode rules (Cyrillic included), then keys
// compare as the unsigned bytes of the upper-cased UTF-8, a prefix first.
// Bytes that are not valid UTF-8 stay as they are; only ASCII letters among
// them are upper-cased.
std::string upperKey(std::string_view text);
// The same, appended to `out`: many keys in one buffer.
void appendUpperKey(std::string& out, std::string_view text);
inline bool keyLess(std::string_view a, std::string_view b)
{
    return a.compare(b) < 0;  // char_traits<char> compares as unsigned char
}
// Both already upper-cased; an empty needle is found nowhere.
inline bool upperContains(std::string_view upperHaystack, std::string_view upperNeedle)
{
    return !upperNeedle.empty() && upperHaystack.find(upperNeedle) != std::string_view::npos;
}
bool containsIgnoringCase(const std::string& haystack, const std::string& needle);

}  // namespace kelvro
