/*
 * Cuts file names out of paths, counts and drops characters in UTF-8 text, and builds the
 * upper-cased keys used for caseless search. Both character functions rest on one fact: a
 * continuation byte never starts a character. Keys are built by appendUpperKey, which handles
 * ASCII itself and sends only well-formed non-ASCII runs through Qt; upperKey and
 * containsIgnoringCase build on it.
 */
#include "platform/system/text.h"

#include <QString>
#include <algorithm>

namespace kelvro {

bool isNameDelimiter(char c)
{
    return c == kPathDelimiter;
}

std::string_view fileNamePartView(std::string_view path)
{
    // A path that ends in the delimiter gives an empty view: for "a/b/" the slash is at 3 and
    // substr(4) is empty.
    const std::size_t slash = path.rfind(kPathDelimiter);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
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
        // Steps back over continuation bytes to the lead byte, so that no character is cut: "aé"
        // is 61 C3 A9, and dropping one moves end from 3 to 1.
        while (end > 0 && isContinuationByte(text[end]))
            --end;
    }
    return text.substr(0, end);
}

namespace {

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes
// there are not one (stray continuation, overlong form, surrogate, cut off).
std::size_t sequenceLength(std::string_view text, std::size_t i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // The narrowed ranges below shut out overlong forms after E0 and F0, surrogates after ED and
    // values above U+10FFFF after F4.
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0)
            lo = 0xA0;
        if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    // The size test must come first: it keeps b(i + 1) inside the text.
    if (i + n > text.size() || b(i + 1) < lo || b(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (!isContinuationByte(text[i + k]))
            return 0;
    return n;
}

void appendUpper(std::string& out, std::string_view run)
{
    out += QString::fromUtf8(run.data(), static_cast<qsizetype>(run.size())).toUpper().toStdString();
}

}  // namespace

void appendUpperKey(std::string& out, std::string_view text)
{
    // Plain ASCII, the common case, in one tight pass.
    std::size_t i = 0;
    const std::size_t start = out.size();
    out.append(text);
    for (; i < text.size(); ++i) {
        char& c = out[start + i];
        if (static_cast<unsigned char>(c) >= 0x80)
            break;
        c = upperAscii(c);
    }
    if (i == text.size())
        return;
    // Drops the raw tail copied above and keeps what out held before plus the finished ASCII
    // prefix: for "abé" i is 2.
    out.resize(start + i);
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += upperAscii(text[i++]);
            continue;
        }
        // A run of well-formed non-ASCII characters goes through Qt's
        // Unicode tables in one piece; a broken byte is kept as it is.
        const std::size_t run = i;
        while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) {
            const std::size_t n = sequenceLength(text, i);
            if (n == 0)
                break;
            i += n;
        }
        // An unmoved i means the byte at run is broken; copying it raw moves i on, so the outer
        // loop ends.
        if (i > run)
            appendUpper(out, text.substr(run, i - run));
        else
            out += text[i++];
    }
}

std::string upperKey(std::string_view text)
{
    std::string out;
    appendUpperKey(out, text);
    return out;
}

bool containsIgnoringCase(const std::string& haystack, const std::string& needle)
{
    return upperContains(upperKey(haystack), upperKey(needle));
}

}  // namespace kelvro
