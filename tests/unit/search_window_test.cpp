// The search window: hits while the user types, playing a hit, and "Play
// this list"; the one case-insensitive text rule beneath it.
#include "platform/system/text.h"
#include "playlist/search.h"
#include "support/app_fixture.h"
#include "windows/frm_find_form.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>

using namespace kelvro;
using namespace kelvro::test;
using Lines = std::vector<std::string>;

// Exercises the playlist search from the bottom up: first the upper-casing, comparison and width
// rules as plain function calls, then the real window driven by keys and mouse clicks. The window
// tests load a playlist, open the search modally and act inside a callback while it is open.
// Checks in the callback see the open window; checks after it see what closing left in the main
// window, the device and the shared program state. A search writes program->MaxLineLength, so some
// tests plant a value there first to tell a search's result from a reset.
TEST(CaseRule, UnicodeUpperCaseAndBytesKeptWhereTheTextIsBroken)
{
    EXPECT_EQ(upperKey("abc_z"), "ABC_Z");
    EXPECT_EQ(upperKey("пётр ёж"), "ПЁТР ЁЖ");
    // One letter can become two, so a key may be longer than its text and positions in one do not
    // carry over to the other.
    EXPECT_EQ(upperKey("Straße"), "STRASSE");
    // A stray byte stays as it was; the letters around it are still upper-cased.
    EXPECT_EQ(upperKey("ab\xFF" "cé\xC3"), "AB\xFF" "CÉ\xC3");
    // Neither name is valid UTF-8. Keeping the stray bytes leaves the two keys different;
    // replacing both with one substitute character would make the names equal.
    EXPECT_NE(upperKey("a\xE9.mp3"), upperKey("a\xE8.mp3"));
    // A key that is a prefix of another sorts first.
    EXPECT_TRUE(keyLess("AB", "AB.MP3"));
    // This order depends on keys being upper case: 'Z' (0x5A) comes before '_' (0x5F), while 'z'
    // (0x7A) would come after it.
    EXPECT_TRUE(keyLess("Z", "_"));
    EXPECT_TRUE(keyLess("Z", "\xD0\x81"));  // bytes compare unsigned
    // Equal keys are not less than each other, as a strict ordering for sorting requires.
    EXPECT_FALSE(keyLess("B", "B"));
    EXPECT_TRUE(containsIgnoringCase("12 ] Пётр.MP3", "пЁтр.mp3"));
    // An empty needle matches nothing, unlike std::string::find, which finds it at 0. Clearing the
    // search text therefore lists no lines rather than the whole playlist.
    EXPECT_FALSE(containsIgnoringCase("anything", ""));
}

// Pins the extent for font size and longest line against a width of 411. At size 10, 60 characters
// give (10 - 2) x 60 + 5 = 485, while 20 give 165, which fits and yields 0. The result does not
// simply grow with the length: at size 13, 37 characters give 412 but 38 give 360, so both sides
// of that step are listed.
TEST(SearchRules, HitListExtentTable)
{
    struct Case {
        int size, longest, extent;
    };
    for (const Case& c : {Case {10, 60, 485}, Case {14, 60, 662}, Case {20, 60, 960}, Case {10, 20, 0},
                          Case {13, 37, 412}, Case {13, 38, 360}, Case {19, 23, 0}, Case {19, 25, 305}})
        EXPECT_EQ(hitListExtent(c.size, c.longest, 411), c.extent) << c.size << " " << c.longest;
}

class SearchWindow : public AppFixture {
protected:
    TFrmFindForm& find() { return *program->FrmFindForm; }
    Lines hits() { return find().LbxFileName->lines(); }
    // Adds to the text already in the edit, one key event per character, so typing "SONG" and then
    // "x" searches for "SONGx". Use retype() to start over.
    void type(const QString& text) { QTest::keyClicks(find().EdtFileName, text); }
    void retype(const QString& text)
    {
        find().EdtFileName->clear();
        type(text);
    }
    // Opens the window with a click on "Search in list"; `during` runs while
    // it is open, shown for real so that the mouse can reach it.
    void openSearch(std::function<void()> during)
    {
        // The callback has to be registered before the click below, because the click opens the
        // window modally and the callback runs while it is open. An ASSERT inside it leaves only
        // the lambda, not the whole test.
        dialogs.expectModal("FrmFindForm", [this, during] {
            find().show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&find()));
            during();
            find().hide();  // the close box, when nothing closed it
        });
        QTest::mouseClick(main().BtnFind, Qt::LeftButton);
    }
    // Clicks once before the double click so that the row is already selected when the double
    // click arrives. The point comes from visualRect(), which is in viewport coordinates, so the
    // events go to the viewport and not to the list itself.
    void doubleClickHit(int row)
    {
        QtListBox& list = *find().LbxFileName;
        const QPoint at = list.visualRect(list.model()->index(row, 0)).center();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    }
    std::vector<std::string> numbered(int n)
    {
        std::vector<std::string> names;
        for (int i = 1; i <= n; ++i)
            names.push_back(i == 7 ? "song.mp3" : "t" + std::string(1, static_cast<char>('a' + i % 26)) + ".wav");
        return names;
    }
};

TEST_F(SearchWindow, EveryKeystrokeListsTheLinesHoldingTheTextInAnyCase)
{
    startWith(numbered(23));
    main().LbxFileName->setSelected(3, true);
    openSearch([this] {
        EXPECT_EQ(find().windowTitle(), "Search");
        EXPECT_EQ(find().size(), QSize(415, 320));
        EXPECT_TRUE(find().windowFlags() & Qt::WindowStaysOnTopHint);
        type("SONG");
        EXPECT_EQ(hits(), Lines {"7 ] song.mp3"});
        // The hidden paths run parallel to the hits: hit number 7 is the entry at index 6.
        EXPECT_EQ(find().LbxDirName.lines(), Lines {paths[6]});
        type("x");
        EXPECT_TRUE(hits().empty());
        // Play stays enabled without a hit while the window is open; it depends on the playlist,
        // not on the result.
        EXPECT_TRUE(find().BtnPlay->isEnabled());

        retype("1");  // the numbers are searched too
        EXPECT_EQ(hits(), (Lines {"1 ] tb.wav", "10 ] tk.wav", "11 ] tl.wav", "12 ] tm.wav", "13 ] tn.wav",
                                  "14 ] to.wav", "15 ] tp.wav", "16 ] tq.wav", "17 ] tr.wav", "18 ] ts.wav",
                                  "19 ] tt.wav", "21 ] tv.wav"}));
        // The bracket is part of the number prefix, so it matches each line and the result must
        // equal the main list.
        retype("]");
        EXPECT_EQ(hits(), displayLines());
        EXPECT_EQ(find().LbxDirName.lines(), main().LbxDirName.lines());
        EXPECT_EQ(program->MaxLineLength, 12);  // "10 ] tk.wav" .. "7 ] song.mp3"
        retype("WAV");
        // All 23 lines but "song.mp3".
        EXPECT_EQ(hits().size(), 22u);
        find().EdtFileName->clear();
        EXPECT_TRUE(hits().empty());
        EXPECT_TRUE(find().LbxDirName.lines().empty());
        EXPECT_EQ(program->MaxLineLength, 0);
        EXPECT_TRUE(find().BtnPlay->isEnabled());
    });
    EXPECT_FALSE(find().BtnPlay->isEnabled());  // no hits when it closed
    // Searching alone leaves the main list's selection as it was.
    EXPECT_EQ(selectedLines(), std::vector<int> {3});
}

// A plain QDialog closes on Escape. Here the key must do nothing wherever the focus is, and a
// refused Escape must not clear the text or the hits either.
TEST_F(SearchWindow, EscapeLeavesTheWindowOpenWithItsTextAndHits)
{
    startWith({"abc.mp3", "x.mp3"});
    openSearch([this] {
        type("abc");
        // From the edit, from the hit list and on the window itself.
        QTest::keyClick(find().EdtFileName, Qt::Key_Escape);
        EXPECT_TRUE(find().isVisible());
        find().LbxFileName->setFocus();
        QTest::keyClick(find().LbxFileName, Qt::Key_Escape);
        EXPECT_TRUE(find().isVisible());
        QTest::keyClick(&find(), Qt::Key_Escape);
        EXPECT_TRUE(find().isVisible());
        EXPECT_EQ(find().EdtFileName->text(), "abc");
        EXPECT_EQ(hits(), Lines {"1 ] abc.mp3"});
        EXPECT_TRUE(find().close());  // the close box still closes it
        EXPECT_FALSE(find().isVisible());
    });
}

TEST_F(SearchWindow, ReopeningStartsEmptyWithPlayEnabledForAPlaylist)
{
    startWith({"abc.mp3", "x.mp3"});
    openSearch([this] { type("abc"); });
    // This time the window closed with a hit listed, so the button keeps its enabled state until
    // the next opening.
    EXPECT_TRUE(find().BtnPlay->isEnabled());
    dialogs.expectModal("FrmFindForm", [this] {
        EXPECT_TRUE(find().EdtFileName->text().isEmpty());
        EXPECT_TRUE(hits().empty());
        EXPECT_TRUE(find().BtnPlay->isEnabled());
    });
    // The shortcut below is delivered only to an active window, so wait for the activation before
    // sending the key.
    main().activateWindow();
    QApplication::setActiveWindow(&main());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main(), 2000));
    QTest::keyClick(&main(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_FALSE(find().BtnPlay->isEnabled());

    // An empty playlist leaves the button disabled whatever was typed before.
    main().BtnClearListClick();
    // The menu item is the third way in, after the button and Ctrl+J; the button state has to be
    // worked out on each of them.
    dialogs.expectModal("FrmFindForm", [this] { EXPECT_FALSE(find().BtnPlay->isEnabled()); });
    main().N12->action()->trigger();
}

TEST_F(SearchWindow, HitListExtentFollowsTheLongestHitAndTheFontSize)
{
    const std::string name = std::string(52, 'q') + ".mp3";  // "1 ] " + 56 = 60 characters
    startWith({name, "short.mp3"});
    openSearch([this] {
        for (auto [size, extent] : {std::pair {10, 485}, {14, 662}, {20, 960}}) {
            find().LbxFileName->setFontSize(size);
            // The extent is worked out by a search, so the text is typed again after each change
            // of font size.
            retype("q");
            EXPECT_EQ(program->MaxLineLength, 60);
            EXPECT_EQ(find().LbxFileName->horizontalExtent(), extent) << size;
        }
        find().LbxFileName->setFontSize(10);
        retype("short");
        // "2 ] short.mp3" is 13 characters, needing 8 x 13 + 5 = 109, so the extent left by the
        // long hit has to fall back to 0.
        EXPECT_EQ(find().LbxFileName->horizontalExtent(), 0);
    });
}

TEST_F(SearchWindow, DoubleClickOnAHitPlaysItSelectsItAndCloses)
{
    startWith(numbered(9));
    main().LbxFileName->setSelected(1, true);
    main().LbxFileName->setSelected(2, true);
    program->MaxLineLength = 33;
    openSearch([this] {
        type("song");
        doubleClickHit(0);
        EXPECT_FALSE(find().isVisible());
    });
    // Playing the hit replaces the two lines selected before; it does not add to them.
    EXPECT_EQ(selectedLines(), std::vector<int> {6});
    EXPECT_EQ(device().fileName(), paths[6]);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    EXPECT_EQ(main().ProgressBar1->max(), 3000);
    EXPECT_EQ(main().caption(), " >>> song.mp3 <<< ");
    // The title is measured in the search window's font, since playback was started from there.
    EXPECT_EQ(main().fields.TitleWidth, QFontMetrics(find().font()).horizontalAdvance(" >>> song.mp3 <<< "));
    // The search for "song" had set this to 12; playing the hit resets it.
    EXPECT_EQ(program->MaxLineLength, 0);
    EXPECT_TRUE(main().Timer1->enabled());
    EXPECT_TRUE(main().Timer2->enabled());
    EXPECT_FALSE(main().Timer3->enabled());
    EXPECT_TRUE(dialogs.errors.empty());
}

// A track is already playing, so a double click that wrongly counted as a hit would show as a
// changed file name. Both ways to miss are tried: a list without rows and the space below the last
// row.
TEST_F(SearchWindow, DoubleClickWithNoHitSelectedChangesNothing)
{
    startWith({"a.mp3", "b.mp3"});
    main().LbxFileName->setItemIndex(1);
    main().LbxFileNameDblClick();
    program->MaxLineLength = 33;
    openSearch([this] {
        type("zzz");
        QtListBox& list = *find().LbxFileName;
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 20));  // an empty list
        retype("mp3");
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(20, 200));  // below the hits
        EXPECT_TRUE(find().isVisible());
    });
    EXPECT_EQ(device().fileName(), paths[1]);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    EXPECT_TRUE(main().Timer1->enabled());
    // "1 ] a.mp3" is 9 characters. A played hit would have left 0 here.
    EXPECT_EQ(program->MaxLineLength, 9);  // the last search's, not reset
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(SearchWindow, AHitThatCannotOpenIsReportedAndTheWindowStaysOpen)
{
    startWith({"a.mp3", "bad.mp3"});
    // Marked as broken before the search opens, so that the double click is the first attempt to
    // open it.
    device().addBroken(paths[1], "The file cannot be played");
    openSearch([this] {
        type("bad");
        doubleClickHit(0);
        EXPECT_TRUE(find().isVisible());
    });
    EXPECT_EQ(dialogs.errors, Lines {"The file cannot be played."});
    // The selection and the device's file name move to the hit even though opening it failed; only
    // the timers show that nothing plays.
    EXPECT_EQ(selectedLines(), std::vector<int> {1});
    EXPECT_EQ(device().fileName(), paths[1]);
    EXPECT_FALSE(main().Timer1->enabled());
    EXPECT_FALSE(main().Timer2->enabled());
    EXPECT_FALSE(main().Timer3->enabled());
}

TEST_F(SearchWindow, PlayThisListNumbersByPositionAndLeavesBracketedNamesBare)
{
    std::vector<std::string> names = numbered(12);
    names[2] = "a.mp3";
    // Replaces "song.mp3", which would otherwise be a third hit for ".MP3".
    names[6] = "c.ogg";
    names[11] = "b [live].mp3";
    startWith(names);
    main().LbxFileName->setItemIndex(0);
    main().LbxFileNameDblClick();
    main().LbxFileName->setHorizontalExtent(77);
    openSearch([this] {
        type(".MP3");
        EXPECT_EQ(hits(), (Lines {"3 ] a.mp3", "12 ] b [live].mp3"}));
        QTest::mouseClick(find().BtnPlay, Qt::LeftButton);
        EXPECT_FALSE(find().isVisible());
        EXPECT_TRUE(hits().empty());
        // Only the visible hits are cleared by Play; the paths beside them remain.
        EXPECT_EQ(find().LbxDirName.count(), 2);
    });
    // New numbers come from the position in the new list, so 3 becomes 1. The second name contains
    // a bracket itself and gets no number at all.
    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "b [live].mp3"}));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[2], paths[11]}));
    EXPECT_TRUE(selectedLines().empty());
    // The 17 characters are those of the hit line "12 ] b [live].mp3", not of the shorter line
    // that ends up in the main list.
    EXPECT_EQ(main().LbxFileName->horizontalExtent(), 77);  // (10 - 2) x 17 + 5 fits
    // The playing track is no longer in the playlist, yet playback goes on.
    EXPECT_EQ(device().fileName(), paths[0]);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
    EXPECT_FALSE(find().BtnPlay->isEnabled());
}

class PlayThisListExtent : public SearchWindow {
protected:
    // The main list's extent after "Play this list" of one hit line of
    // `length` characters, the extent having been 9.
    int extentAfter(int length)
    {
        // Takes off 4 characters for "1 ] " and 4 for ".mp3": a length of 50 leaves 42 letters.
        // The length must be at least 9, since the search needs one 'w' and a negative count would
        // wrap to a huge size.
        startWith({std::string(static_cast<std::size_t>(length - 4 - 4), 'w') + ".mp3"});
        main().LbxFileName->setHorizontalExtent(9);
        openSearch([this] {
            type("w");
            QTest::mouseClick(find().BtnPlay, Qt::LeftButton);
        });
        return main().LbxFileName->horizontalExtent();
    }
};

// At size 10 with the main list 401 wide: 50 characters need 405.
TEST_F(PlayThisListExtent, ALongHitWidensTheMainList)
{
    EXPECT_EQ(extentAfter(50), 405);
}

// 40 characters need 325, which fits: the extent stays.
TEST_F(PlayThisListExtent, AShortHitLeavesItAlone)
{
    EXPECT_EQ(extentAfter(40), 9);
}

// With the text cleared there are no hits, and Play copies exactly that: an empty list replaces
// the playlist without stopping the device.
TEST_F(SearchWindow, PlayWithAnEmptyTextEmptiesThePlaylistWhileTheTrackPlays)
{
    startWith({"a.mp3", "b.mp3"});
    main().LbxFileName->setItemIndex(0);
    main().LbxFileNameDblClick();
    openSearch([this] {
        type("a");
        find().EdtFileName->clear();
        EXPECT_TRUE(find().BtnPlay->isEnabled());
        QTest::mouseClick(find().BtnPlay, Qt::LeftButton);
    });
    EXPECT_TRUE(displayLines().empty());
    EXPECT_EQ(main().LbxDirName.count(), 0);
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
}

TEST_F(SearchWindow, ControlsAreNamedForScreenReaders)
{
    start();
    const std::pair<QWidget*, QString> named[] = {
        {find().EdtFileName, "Search text"}, {find().LbxFileName, "Hits"}, {find().BtnPlay, "Play this list"}};
    // The names are read through Qt's accessibility interface, the one assistive tools query,
    // rather than from the widget's own property.
    for (const auto& [widget, name] : named) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text(QAccessible::Name), name);
    }
    EXPECT_EQ(find().BtnPlay->cursor().shape(), Qt::PointingHandCursor);
}
