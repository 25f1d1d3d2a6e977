// The display-line, file-name and autosave-path rules on arbitrary path bytes
// (broken UTF-8, delimiters anywhere, NULs, empty paths).
#include "fuzz_check.h"
#include "platform/system/text.h"
#include "playlist/display.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> paths;
    std::size_t from = 0;
    // The index runs one past the last byte so that the text after the final line feed also
    // becomes a path. Empty input gives one empty path, and "a" with a line feed after it gives
    // "a" and an empty path.
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\n') {
            paths.push_back(input.substr(from, i - from));
            from = i + 1;
        }
    }

    const kelvro::NumberedLines numbered = kelvro::numberedNames(paths);
    FUZZ_CHECK(numbered.lines.size() == paths.size());
    int longest = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        const std::string name = kelvro::fileNamePart(path);
        FUZZ_CHECK(name.find('/') == std::string::npos);
        FUZZ_CHECK(path.ends_with(name));
        // A name as long as its path means nothing was cut off, which may happen only where the
        // path has no delimiter.
        FUZZ_CHECK(kelvro::containsPathDelimiter(path) == (name.size() != path.size()));
        FUZZ_CHECK(kelvro::fileNamePartView(path) == name);

        const std::string expected = std::to_string(i + 1) + " ] " + name;
        FUZZ_CHECK(numbered.lines[i] == expected);
        FUZZ_CHECK(kelvro::displayLine(static_cast<int>(i + 1), name) == expected);
        const int chars = kelvro::charLength(expected);
        // The number and " ] " are in every line, so even an empty name leaves characters to
        // count.
        FUZZ_CHECK(chars > 0 && static_cast<std::size_t>(chars) <= expected.size());
        longest = std::max(longest, chars);
    }
    FUZZ_CHECK(numbered.longest == longest);

    // The autosave path: the executable's path less ten characters, then "Npl".
    const std::string autosave = kelvro::autosavePath(input);
    FUZZ_CHECK(autosave.ends_with("Npl"));
    const std::string kept = autosave.substr(0, autosave.size() - 3);
    FUZZ_CHECK(input.starts_with(kept));
    const int inputChars = kelvro::charLength(input);
    // Under ten characters nothing is cut. From ten on exactly ten go, counted in characters and
    // not bytes: "/a/kelvroplay" has 13 and keeps "/a/".
    if (inputChars < 10)
        FUZZ_CHECK(kept == input);
    else
        FUZZ_CHECK(kelvro::charLength(kept) == inputChars - 10);
    return 0;
}
