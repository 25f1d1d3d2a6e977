// The plain rules under the playlist: file format, names, extents, the
// autosave path, the generator and the error box text.
#include "platform/system/error.h"
#include "platform/toolkit/list_box.h"
#include "platform/system/random.h"
#include "platform/system/text.h"
#include "playlist/display.h"
#include "playlist/playlist_file.h"

#include <gtest/gtest.h>

using namespace kelvro;
using Lines = std::vector<std::string>;

// Calls the functions beneath the playlist directly, without a window or a device, mostly through
// tables of inputs and exact results. Parsing and formatting are checked apart and then as a round
// trip, and the numeric rules are checked on both sides of the value where their answer changes.
// The tests share no state, so they can run in any order.
TEST(PlaylistFile, ReadsEveryLineEndAndStopsAtNul)
{
    struct Case {
        std::string bytes;
        Lines lines;
    };
    // CR LF counts as one line end but LF CR as two, and an end at the very end of the file opens
    // no further line. The lengths 9 and 2 keep the NUL inside the string; without them the
    // constructor would stop there and the case would test nothing. A byte-order mark is dropped
    // only at the start.
    const Case cases[] = {
        {std::string("a\r\nb\nc\rd"), {"a", "b", "c", "d"}},
        {std::string("a\n\rb"), {"a", "", "b"}},
        {std::string(""), {}},
        {std::string("\r\n\r\n"), {"", ""}},
        {std::string("a\r\n", 3), {"a"}},
        {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
        {std::string("\0a", 2), {}},
        {std::string("a\r\r\nb"), {"a", "", "b"}},
        {std::string("\xEF\xBB\xBF/m/a.mp3\r\n"), {"/m/a.mp3"}},
        {std::string("/m/\xEF\xBB\xBF.mp3"), {"/m/\xEF\xBB\xBF.mp3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parsePlaylist(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(PlaylistFile, WritesCrLfAfterEveryEntry)
{
    EXPECT_EQ(formatPlaylist({"a", "b"}), "a\r\nb\r\n");
    EXPECT_EQ(formatPlaylist({}), "");
    EXPECT_EQ(formatPlaylist({"", "/x y/ü.mp3"}), "\r\n/x y/ü.mp3\r\n");
    // The empty entry must survive: at this level a blank line is still an entry.
    const Lines round = {"/a/b.mp3", "", "c d", "/é/ö.wav"};
    EXPECT_EQ(parsePlaylist(formatPlaylist(round)), round);
}

TEST(PlaylistFile, LongLinesAndBinaryGarbageReadWithoutLoss)
{
    const std::string longLine(1 << 20, 'x');
    EXPECT_EQ(parsePlaylist(longLine + "\r\nb"), (Lines {longLine, "b"}));
    std::string garbage;
    // Begins at 1 because a NUL in front would end the reading at once.
    for (int i = 1; i < 256; ++i)
        garbage += static_cast<char>(i);
    const Lines lines = parsePlaylist(garbage);
    ASSERT_EQ(lines.size(), 3u);  // LF (10) and CR (13) split it; CR right after LF is a second end
    // Bytes 1 to 9 stand before the LF; the second line is bytes 11 and 12, the third 14 to 255.
    EXPECT_EQ(lines[0].size(), 9u);
}

TEST(DisplayLines, NumberAndFileNamePart)
{
    EXPECT_EQ(displayLine(1, fileNamePart("/music/song.mp3")), "1 ] song.mp3");
    EXPECT_EQ(displayLine(10, "x"), "10 ] x");
    const std::pair<std::string, std::string> names[] = {
        {"/music/song.mp3", "song.mp3"}, {"song.mp3", "song.mp3"}, {"/music/", ""},
        {"C:song.mp3", "C:song.mp3"},  // ":" is an ordinary character here
        {"/a:b/c:d.mp3", "c:d.mp3"},     {"", ""},
    };
    for (const auto& [path, name] : names)
        EXPECT_EQ(fileNamePart(path), name) << path;

    const NumberedLines n = numberedNames({"/a/x.mp3", "/b/long name.mp3", "/c/ü.mp3"});
    EXPECT_EQ(n.lines, (Lines {"1 ] x.mp3", "2 ] long name.mp3", "3 ] ü.mp3"}));
    // The number in front counts too: "2 ] " is 4 characters and "long name.mp3" 13.
    EXPECT_EQ(n.longest, 17);
}

TEST(DisplayLines, LengthsCountCharacters)
{
    EXPECT_EQ(charLength("abc"), 3);
    // Each of these letters takes two bytes in UTF-8, so counting bytes would give 6.
    EXPECT_EQ(charLength("äöü"), 3);
    EXPECT_EQ(charLength("Пётр"), 4);
    EXPECT_EQ(dropLastChars("/tools/Пётр", 3), "/tools/П");
    EXPECT_EQ(dropLastChars("ab", 10), "");
}

TEST(Extent, RulesAtTheirBoundaries)
{
    // base: E = (S-2) x L + 5
    EXPECT_EQ(baseExtent(10, 60), 485);
    struct Case {
        int s, l, w;
        std::optional<int> wider, textWider;
    };
    // Both rules return the full extent but compare different values with w: wider takes the
    // extent itself, textWider the extent without the added 5. For l = 50 that is 405 > 401, which
    // sets it, against 400 > 401, which does not.
    const Case cases[] = {
        {10, 60, 401, 485, 485},
        {10, 49, 401, std::nullopt, std::nullopt},  // 397
        {10, 50, 401, 405, std::nullopt},           // 400 is not > 401, though 405 is
        {10, 51, 401, 413, 413},
        {10, 0, 401, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extentIfWider(c.s, c.l, c.w), c.wider) << c.l;
        EXPECT_EQ(extentIfTextWider(c.s, c.l, c.w), c.textWider) << c.l;
    }
    // Delete from list: E equal to W is set, one less gives 0, empty sets nothing.
    EXPECT_EQ(extentOrZero(10, 50, 405, false), 405);
    EXPECT_EQ(extentOrZero(10, 50, 406, false), 0);
    // The empty flag comes before the comparison, as 405 would otherwise be wide enough for 401.
    EXPECT_EQ(extentOrZero(10, 50, 401, true), std::nullopt);
}

TEST(Autosave, PathFromExecutable)
{
    // Characters are cut from the whole path, folder included: "/opt/tools/ab" has 13, so "/op" is
    // left. A path of nine stays whole, whereas dropLastChars empties a string shorter than its
    // count.
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/tools/kelvroplay", "/opt/tools/Npl"},  // ten-character name
        {"/opt/tools/ab", "/opNpl"},                 // the last ten go, whatever they are
        {"/x/kelvroo", "Npl"},                        // exactly ten: relative to the current folder
        {"/x/kelvro", "/x/kelvroNpl"},                // shorter: nothing removed
        {"/opt/Пётр/kelvroplay", "/opt/Пётр/Npl"},
    };
    for (const auto& [exe, autosave] : cases)
        EXPECT_EQ(autosavePath(exe), autosave) << exe;
}

TEST(Random, KnownSeedGivesKnownDraws)
{
    Random r;
    r.seed(0);
    // state: 1, then 1 * 134775813 + 1 = 134775814, ...
    EXPECT_EQ(r.draw(10), 0u);
    EXPECT_EQ(r.state(), 1u);
    // A draw is the upper half of the 64-bit product of state and range; here 13477581400 >> 32
    // gives 3.
    EXPECT_EQ(r.draw(100), static_cast<std::uint32_t>((134775814ull * 100) >> 32));
    r.seed(0xFFFFFFFFu);
    // The unsigned product wraps at 32 bits, as the generator's state must.
    const std::uint32_t next = 0xFFFFFFFFu * 134775813u + 1u;
    EXPECT_EQ(r.draw(1000), static_cast<std::uint32_t>((static_cast<std::uint64_t>(next) * 1000) >> 32));
    for (int i = 0; i < 1000; ++i)
        EXPECT_LT(r.draw(7), 7u);
    EXPECT_EQ(r.draw(1), 0u);
}

TEST(ErrorBox, DotAfterMessagesThatEndAboveTheDot)
{
    // The last character decides by its code: "n" lies above the dot and gets one, while ")", "-"
    // and "!" lie below it and the dot itself is not above.
    EXPECT_EQ(errorBoxText("No MCI device open"), "No MCI device open.");
    EXPECT_EQ(errorBoxText("List index out of bounds (5)"), "List index out of bounds (5)");
    EXPECT_EQ(errorBoxText("Resource not found."), "Resource not found.");
    EXPECT_EQ(errorBoxText("x-"), "x-");
    EXPECT_EQ(errorBoxText("Stop!"), "Stop!");
    EXPECT_EQ(errorBoxText(""), "");
}

TEST(PathList, IndexChecksReportTheIndex)
{
    StringList l;
    for (const char* s : {"a", "b", "c", "d", "e"})
        l.add(s);
    try {
        (void)l.at(5);
        // Reached only if at(5), one past the last of five entries, does not throw.
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (5)");
    }
    EXPECT_THROW(l.at(-1), Error);
    // The predicate gets the original positions; counted anew after each removal, c would move to
    // 1 and be dropped.
    l.keepIf([](int i) { return i % 2 == 0; });
    EXPECT_EQ(l.lines(), (Lines {"a", "c", "e"}));
}

TEST(Text, UpperCaseKeysAndSearch)
{
    EXPECT_EQ(upperKey("abc_z"), "ABC_Z");
    EXPECT_EQ(upperKey("пётр"), "ПЁТР");
    EXPECT_TRUE(keyLess("A", "AB"));
    EXPECT_TRUE(keyLess(" ", "0"));
    // Holds for upper-case keys only: "Z" sorts before "_", but "z" after it.
    EXPECT_TRUE(keyLess("Z", "_"));
    EXPECT_FALSE(keyLess("B", "B"));
    EXPECT_TRUE(containsIgnoringCase("1 ] Song.MP3", "mp3"));
    // An empty search text matches nothing, unlike std::string::find, which finds it at 0.
    EXPECT_FALSE(containsIgnoringCase("anything", ""));
}
