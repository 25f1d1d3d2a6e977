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

// Upper-cased by the Unicode rules; keys compare as unsigned bytes.
std::string upperKey(const std::string& text);
bool keyLess(const std::string& a, const std::string& b);
bool containsIgnoringCase(const std::string& haystack, const std::string& needle);

}  // namespace kelvro
