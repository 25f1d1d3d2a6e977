// Saving the path list as a playlist file, and loading one.
#include "support/app_fixture.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kelvro;
using namespace kelvro::test;
using Lines = std::vector<std::string>;
using States = std::vector<bool>;

// Loads and saves playlists through the window's own commands, with the file dialog answered by
// the fixture. Most tests then compare the two lists that must stay in step, the paths in
// LbxDirName and the numbered names in LbxFileName, together with the selection and the command
// states. A load replaces the old list and keeps just the entries that name existing files. It
// clears the lists before it opens the file, so a failed load leaves them empty.
class SaveLoad : public AppFixture {
protected:
    void load(const std::string& file)
    {
        // The answer must be waiting before the click, because the click itself runs the dialog.
        dialogs.expectFiles({file});
        main().BtnLoadList->click();
    }
    void save(const std::string& name)
    {
        dialogs.expectFiles({name});
        main().BtnSaveList->click();
    }
};

TEST_F(SaveLoad, SaveWritesThePathsAndAddsKvWhenTheNameLacksIt)
{
    startWith({"a.mp3", "b.mp3"});
    const std::string expected = paths[0] + "\r\n" + paths[1] + "\r\n";
    struct Case {
        std::string typed, written;
    };
    // Gives the last case a folder to write into whose own name ends in .kv.
    QDir(dir.path()).mkdir("x.kv");
    // A name gets .kv added unless it already holds it in the same case: old.kvx stays as it is,
    // though .kv is not its ending, and MIX.KV becomes MIX.KV.kv.
    const Case cases[] = {
        {path("mix"), path("mix.kv")},
        {path("mix.kv"), path("mix.kv")},
        {path("old.kvx"), path("old.kvx")},
        {path("MIX.KV"), path("MIX.KV.kv")},
        {path("x.kv/list"), path("x.kv/list.kv")},  // ".kv" in a folder name does not count
    };
    for (const Case& c : cases) {
        save(c.typed);
        EXPECT_EQ(readFile(c.written), expected) << c.typed;
    }
    EXPECT_EQ(dialogs.fileDialogs.back().filter, "Файлы Kelvro Player ( *.kv )|*.kv");
    EXPECT_TRUE(dialogs.fileDialogs.back().overwritePrompt);
    // The dialog offers the last name again.
    EXPECT_EQ(dialogs.fileDialogs.back().fileName, path("MIX.KV"));
}

TEST_F(SaveLoad, SaveAsksBeforeReplacingTheNamePlusKv)
{
    startWith({"a.mp3"});
    writeFile("mix.kv", "precious\r\n");
    // The dialog's own overwrite prompt cannot help here: it sees "mix", which does not exist, and
    // not the mix.kv that would be replaced. The program therefore has to ask itself.
    dialogs.expectFiles({path("mix")});
    dialogs.expectBox(MessageResult::No);
    main().BtnSaveList->click();
    EXPECT_EQ(readFile(path("mix.kv")), "precious\r\n");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].caption, "Kelvro player");
    EXPECT_EQ(dialogs.boxes[0].buttons, MessageButtons::YesNo);

    dialogs.expectFiles({path("mix")});
    dialogs.expectBox(MessageResult::Yes);
    main().BtnSaveList->click();
    EXPECT_EQ(readFile(path("mix.kv")), paths[0] + "\r\n");
}

TEST_F(SaveLoad, SaveCancelledOrEmptyChangesNothing)
{
    startWith({"a.mp3"});
    dialogs.expectCancel();
    main().BtnSaveList->click();
    // A dialog that is confirmed with an empty name must act like a cancelled one.
    dialogs.expectFiles({""});
    main().BtnSaveList->click();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // a.mp3, Npl
}

TEST_F(SaveLoad, SaveToARefusingTargetReportsAndDamagesNothing)
{
    startWith({"a.mp3"});
    writeFile("keep.kv", "old\r\n");
    // The folder /proc exists but lets nobody create files in it, not even root.
    save("/proc/list.kv");
    ASSERT_EQ(dialogs.errors.size(), 1u);
    // With start position 0, rfind can match only at the beginning, so this checks the prefix and
    // leaves the system's reason open.
    EXPECT_EQ(dialogs.errors[0].rfind("Cannot create file \"/proc/list.kv\". ", 0), 0u) << dialogs.errors[0];
    EXPECT_EQ(displayLines(), Lines {"1 ] a.mp3"});
}

TEST_F(SaveLoad, LoadKeepsExistingPathsAndSelectsTheRememberedLine)
{
    startWith({"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"});
    // The caret line is remembered across the load and selected again in the new list.
    main().LbxFileName->setItemIndex(3);
    Lines list;
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
        list.push_back(makeTrack("n" + std::to_string(i) + ".mp3"));
        bytes += list.back() + "\r\n";
    }
    // The first two of these lines name no existing file and drop out; the repeated first entry
    // stays.
    bytes += path("missing.mp3") + "\r\n" + "bare.mp3\r\n" + list[0] + "\r\n";  // duplicate stays
    load(writeFile("list.kv", bytes));
    list.push_back(list[0]);
    EXPECT_EQ(main().LbxDirName.lines(), list);
    // Numbers are given after the missing entries are gone: the repeated entry stands on the
    // eleventh line of the file but becomes number 9.
    EXPECT_EQ(main().LbxFileName->line(8), "9 ] n0.mp3");
    EXPECT_EQ(selectedLines(), std::vector<int> {3});
    EXPECT_EQ(commandStates(), States(6, true));
}

TEST_F(SaveLoad, LoadIntoAnEmptyPlaylistSelectsTheFirstEntry)
{
    startWith({});
    const std::string a = makeTrack("a.mp3"), b = makeTrack("b.mp3");
    load(writeFile("list.kv", a + "\r\n" + b + "\r\n"));
    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] b.mp3"}));
    EXPECT_EQ(selectedLines(), std::vector<int> {0});
    EXPECT_EQ(commandStates(), States(6, true));
    EXPECT_EQ(dialogs.fileDialogs.back().filter,
              "Все поддерживаемые типы (*.kv , *.QnP, *.m3u)|*.kv; *.QnP; *.m3u|Файлы Kelvro player (*.kv)|*.kv|"
              "Файлы Quelnar (*.QnP)|*.QnP|Файлы WinAmp(*.m3u)|*.m3u|Все файлы |*.*");
}

TEST_F(SaveLoad, LoadOfAShorterListSelectsTheFirstLineAndEnablesPathCommands)
{
    startWith({"a.mp3", "b.mp3", "c.mp3", "d.mp3"});
    main().LbxFileName->setItemIndex(3);
    load(writeFile("short.kv", makeTrack("x.mp3") + "\r\n"));
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(selectedLines(), std::vector<int> {0});
    EXPECT_TRUE(main().N13->enabled());
    EXPECT_TRUE(main().BtnProperties->isEnabled());
}

TEST_F(SaveLoad, M3uFilesAsPlayersWriteThemKeepTheirExistingEntries)
{
    startWith({});
    const std::string a = makeTrack("One.mp3"), b = makeTrack("Two Words.wav");
    // The second pass loads over the result of the first, so it also shows that a load replaces
    // entries and does not append them.
    for (const char* eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(eol == std::string("\n") ? "LF" : "CR LF");
        // The # lines, the blank line, the missing file and the relative name that is not in the
        // current folder all drop out.
        const std::string m3u = std::string("#EXTM3U") + eol + "#EXTINF:215,Artist - One" + eol + a + eol +
                                "#EXTINF:-1,Gone" + eol + path("gone.mp3") + eol + "#EXTINF:12,Two" + eol + b +
                                eol + eol + "relative.mp3" + eol;
        load(writeFile("list.m3u", m3u));
        EXPECT_EQ(main().LbxDirName.lines(), (Lines {a, b}));
        EXPECT_EQ(displayLines(), (Lines {"1 ] One.mp3", "2 ] Two Words.wav"}));
    }
}

TEST_F(SaveLoad, HostileFilesLoadWhatExistsAndNothingElse)
{
    startWith({});
    const std::string a = makeTrack("a.mp3");
    QDir(dir.path()).mkdir("folder.mp3");
    std::string binary;
    // The remainder plus 1 lies between 1 and 251, so no NUL appears; one would end the reading
    // before the good entry at the end.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 7919) % 251 + 1);
    struct Case {
        const char* name;
        std::string bytes;
        Lines expected;
    };
    // The second a of the NUL case lies behind the first NUL and is never read, hence one entry.
    // In the mixture the blank lines between the odd line ends vanish and all four entries stay. A
    // folder exists too, but is not a file to play.
    const Case cases[] = {
        {"binary", binary + "\n" + a, {a}},
        {"NUL bytes", a + "\n" + std::string(1000, '\0') + a, {a}},
        {"CR/LF mixture", a + "\r" + a + "\n\r" + a + "\r\r\n" + a, {a, a, a, a}},
        {"Windows paths", "C:\\Music\\a.mp3\r\n" + a, {a}},
        {"directory entry", path("folder.mp3") + "\n" + a, {a}},
        {"byte-order mark", "\xEF\xBB\xBF" + a + "\r\n", {a}},
        {"only blank lines", "\r\n\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(writeFile("in.kv", c.bytes));
        EXPECT_EQ(main().LbxDirName.lines(), c.expected);
        EXPECT_EQ(main().LbxFileName->count(), static_cast<int>(c.expected.size()));
        EXPECT_TRUE(dialogs.errors.empty());
    }
}

TEST_F(SaveLoad, RelativeEntriesCountFromTheCurrentFolder)
{
    startWith({});
    QDir(dir.path()).mkdir("sub");
    makeTrack("sub/r.mp3");
    const QString cwd = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back after the load; otherwise
    // later tests would run in this one's folder.
    QDir::setCurrent(dir.path());
    load(writeFile("rel.kv", "sub/r.mp3\r\nsub/none.mp3\r\nr.mp3\r\n"));
    QDir::setCurrent(cwd);
    // The entry stays relative as written, and r.mp3 alone is dropped because it exists only under
    // sub.
    EXPECT_EQ(main().LbxDirName.lines(), Lines {"sub/r.mp3"});
}

TEST_F(SaveLoad, ALoadThatDropsEverythingDisablesTheButtonsOnly)
{
    startWith({"a.mp3"});
    load(writeFile("none.kv", path("gone.mp3") + "\r\n"));
    EXPECT_TRUE(displayLines().empty());
    // BtnDelFile, BtnFizDelete, BtnSaveList, BtnProperties off; ns on from the
    // start of the load, N13 as it was.
    EXPECT_EQ(commandStates(), (States {false, false, false, false, true, false}));
}

TEST_F(SaveLoad, CancelStillDropsEntriesWhoseFilesAreGone)
{
    startWith({"a.mp3", "b.mp3", "c.mp3"});
    // Removed after the start, so the entry is still listed when the load begins.
    QFile::remove(QString::fromStdString(paths[1]));
    dialogs.expectCancel();
    main().N10->action()->trigger();
    // Dropping b renumbers c from 3 to 2, even though no file was chosen.
    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] c.mp3"}));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0], paths[2]}));
}

TEST_F(SaveLoad, AFileThatCannotBeOpenedLeavesBothListsEmpty)
{
    startWith({"a.mp3"});
    load(path("vanished.kv"));
    EXPECT_EQ(dialogs.errors,
              Lines {"Cannot open file \"" + path("vanished.kv") + "\". No such file or directory."});
    EXPECT_TRUE(displayLines().empty());
    EXPECT_EQ(main().LbxDirName.count(), 0);
    const States s = commandStates();
    EXPECT_TRUE(s[0] && s[1] && s[2] && s[4]);  // the four enabled before reading
}

TEST_F(SaveLoad, SavedListLoadsBackTheSamePlaylist)
{
    startWith({"a b.mp3", "#1.mp3", "ü?.wav"});
    save(path("round"));
    // Empties the list first, so the paths compared below can come only from the file.
    main().BtnClearList->click();
    load(path("round.kv"));
    EXPECT_EQ(main().LbxDirName.lines(), paths);
}

TEST_F(SaveLoad, AHundredMegabyteFileLoadsItsFewRealEntries)
{
    startWith({});
    const std::string a = makeTrack("a.mp3");
    std::string bytes;
    bytes.reserve(100u << 20);
    // Each line is 1002 bytes, so it takes 104649 of them to pass 104857600 bytes. The one real
    // entry follows them all and is found only if the file is read to its end.
    const std::string junk = std::string(1000, 'j') + "\r\n";
    while (bytes.size() < (100u << 20))
        bytes += junk;
    bytes += a + "\r\n";
    load(writeFile("huge.m3u", bytes));
    EXPECT_EQ(main().LbxDirName.lines(), Lines {a});
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(SaveLoad, LoadRefusesAnythingButARegularFileAtOnce)
{
    startWith({"a.mp3"});
    const std::string fifo = path("pipe.kv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // A reader that waited for a writer would hang here: a writer that comes
    // and goes after three seconds lets it return, so the test fails instead.
    std::promise<void> done;
    // Waits for the promise and leaves at once when the test is done. Otherwise it opens the
    // writing end, and O_NONBLOCK makes that open fail when nobody is reading, so the helper
    // cannot hang itself.
    std::thread unblock([&fifo, finished = done.get_future()] {
        if (finished.wait_for(std::chrono::seconds(3)) == std::future_status::ready)
            return;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    struct Case {
        std::string file, reason;
    };
    const Case cases[] = {
        {fifo, "Not a regular file: a named pipe."},
        {"/dev/zero", "Not a regular file: a device."},  // would never stop giving
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Errors pile up over the cases, and the comparison below expects this one's alone.
        dialogs.errors.clear();
        load(c.file);
        EXPECT_EQ(dialogs.errors, Lines {"Cannot open file \"" + c.file + "\". " + c.reason});
        EXPECT_EQ(main().LbxDirName.count(), 0);
        EXPECT_TRUE(displayLines().empty());
    }
    // Wakes the helper before its three seconds are over. The join must follow, since destroying a
    // thread that is still joinable ends the program.
    done.set_value();
    unblock.join();
}
