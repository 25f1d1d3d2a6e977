/*
 * Cuts file names out of paths, counts and drops characters in UTF-8 text, and compares text by
 * upper-cased keys. upperKey makes a key, keyLess orders two finished keys byte by byte, and
 * containsIgnoringCase makes keys of both its arguments before it searches.
 */
#include "platform/text.h"

#include <QString>
#include <algorithm>

namespace kelvro {

bool isNameDelimiter(char c)
{
    return c == kPathDelimiter;
}

std::string_view fileNamePartView(std::string_view path)
{
    const auto it = std::find_if(path.rbegin(), path.rend(), isNameDelimiter);
    // base() points just past the delimiter found; with none it is the beginning, so the offset is
    // 0 and the whole path comes back.
    return path.substr(static_cast<std::size_t>(it.base() - path.begin()));
}

std::string fileNamePart(const std::string& path)
{
    return std::string(fileNamePartView(path));
}

bool containsPathDelimiter(const std::string& path)
{
    return std::any_of(path.begin(), path.end(), isNameDelimiter);
}

static bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

int charLength(const std::string& text)
{
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

std::string dropLastChars(const std::string& text, int n)
{
    std::size_t end = text.size();
    for (int dropped = 0; dropped < n && end > 0; ++dropped) {
        --end;
        while (end > 0 && isContinuationByte(text[end]))
            --end;
    }
    return text.substr(0, end);
}

std::string upperKey(const std::string& text)
{
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string r = text;
        for (char& c : r)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return r;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

bool keyLess(const std::string& a, const std::string& b)
{
    // char may be signed; the casts keep bytes from 0x80 up after ASCII, so C3 sorts after 5A.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

bool containsIgnoringCase(const std::string& haystack, const std::string& needle)
{
    // find would report an empty needle at 0, a match in every text.
    if (needle.empty())
        return false;
    return upperKey(haystack).find(upperKey(needle)) != std::string::npos;
}

}  // namespace kelvro
