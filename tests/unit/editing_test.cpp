// Adding, removing, deleting from disk, clearing and showing the path.
#include "platform/system/dispatch.h"
#include "support/app_fixture.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelvro;
using namespace kelvro::test;
using Lines = std::vector<std::string>;
using States = std::vector<bool>;

namespace {
// Six entries, one for each state that commandStates returns. The round brackets give a count and
// a value; braces would be read as a list of elements.
const States kAllOn(6, true);
const States kAllOff(6, false);
}  // namespace

class Editing : public AppFixture {
protected:
    // Adds to the selection without clearing it, so lines selected earlier stay selected.
    void select(std::initializer_list<int> lines)
    {
        for (int i : lines)
            main().LbxFileName->setSelected(i, true);
    }
};

TEST_F(Editing, AddAppendsInDialogOrderAndReselectsTheCaretLine)
{
    startWith({"a.mp3", "b.mp3"});
    main().LbxFileName->setItemIndex(1);
    const Lines added = {makeTrack("z.mp3"), makeTrack("c.wav"), makeTrack("a.mp3")};
    dialogs.expectFiles(added);
    main().BtnAddFile->click();
    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] b.mp3", "3 ] z.mp3", "4 ] c.wav", "5 ] a.mp3"}));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0], paths[1], added[0], added[1], added[2]}));
    EXPECT_EQ(selectedLines(), std::vector<int> {1});
    EXPECT_EQ(commandStates(), kAllOn);
    // The filter is pairs of a label and its patterns, separated by bars, and is compared exactly,
    // down to the space before a bar.
    EXPECT_EQ(dialogs.fileDialogs.back().filter,
              "All supported music files|*.mp3;*.wma;*.wav|MP3 files|*.mp3|Windows media audio|*.wma|WAV files "
              "|*.wav|All files|*.*");
    EXPECT_TRUE(dialogs.fileDialogs.back().multiSelect);
}

// Cancelling still runs the steps that follow the dialog. With no entries they switch all six
// commands off; with one entry they rebuild its line, select it again and leave the commands on.
TEST_F(Editing, AddCancelledOnAnEmptyPlaylistOnlyDisablesSaving)
{
    startWith({});
    main().BtnPanelControl->setEnabled(true);
    dialogs.expectCancel();
    main().N4->action()->trigger();
    EXPECT_TRUE(displayLines().empty());
    EXPECT_EQ(commandStates(), kAllOff);
    EXPECT_TRUE(dialogs.errors.empty());

    // With a playlist: the lines are rebuilt, and line SavedIndex selected again.
    dialogs.expectFiles({makeTrack("a.mp3")});
    main().BtnAddFile->click();
    select({0});
    dialogs.expectCancel();
    main().BtnAddFile->click();
    EXPECT_EQ(displayLines(), Lines {"1 ] a.mp3"});
    EXPECT_EQ(selectedLines(), std::vector<int> {0});
    EXPECT_EQ(commandStates(), kAllOn);
}

TEST_F(Editing, AddAfterAClearedLongerPlaylistSelectsTheFirstNewLine)
{
    startWith({"a.mp3", "b.mp3", "c.mp3", "d.mp3"});
    main().LbxFileName->setItemIndex(3);
    dialogs.expectCancel();
    main().BtnAddFile->click();  // SavedIndex = 3
    main().BtnClearList->click();
    dialogs.expectFiles({makeTrack("x.mp3")});
    main().BtnAddFile->click();
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(selectedLines(), std::vector<int> {0});
    EXPECT_EQ(commandStates(), kAllOn);
}

TEST_F(Editing, AddSetsTheExtentOnlyWhenTheTextIsWider)
{
    startWith({});
    // 50 characters: 8 x 50 = 400 is not > 401; 51 gives 413.
    dialogs.expectFiles({makeTrack(std::string(43, 'x') + ".mp")});
    main().BtnAddFile->click();
    ASSERT_EQ(main().LbxFileName->line(0).size(), 50u);
    EXPECT_EQ(main().LbxFileName->horizontalExtent(), 0);
    dialogs.expectFiles({makeTrack(std::string(44, 'y') + ".mp")});
    main().BtnAddFile->click();
    EXPECT_EQ(main().LbxFileName->horizontalExtent(), 413);
}

TEST_F(Editing, DeleteFromListRemovesTheSelectedEntriesInStep)
{
    startWith({"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"});
    main().LbxFileName->setItemIndex(2);
    main().LbxFileName->onDoubleClick();
    select({1, 3});
    main().BtnDelFile->click();
    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] c.mp3", "3 ] e.mp3"}));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0], paths[2], paths[4]}));
    EXPECT_TRUE(selectedLines().empty());
    EXPECT_EQ(device().mode(), DeviceMode::Playing);
}

// An emptied list stops the device but does not close it or forget its file, unlike clearing the
// list.
TEST_F(Editing, DeleteEverySelectedLineStopsPlaybackAndDisablesCommands)
{
    startWith({"a.mp3", "b.mp3"});
    main().LbxFileName->onDoubleClick();
    select({0, 1});
    main().N5->action()->trigger();
    EXPECT_TRUE(displayLines().empty());
    EXPECT_EQ(main().LbxDirName.count(), 0);
    EXPECT_EQ(device().mode(), DeviceMode::Stopped);
    EXPECT_EQ(device().fileName(), paths[0]);
    EXPECT_EQ(commandStates(), kAllOff);
}

TEST_F(Editing, DeleteAfterTheEndOfTheListNeedsNoOpenDevice)
{
    startWith({"a.mp3"});
    // With Repeat on, the only entry would start again at its end and the device would stay open.
    main().ChkRepeat->setChecked(false);
    main().LbxFileName->onDoubleClick();
    clock.advance(3050);  // the list ended: device closed, FileName kept
    ASSERT_FALSE(device().isOpen());
    select({0});
    // This empties the list, which otherwise stops playback; on a closed device that must not
    // raise an error.
    main().BtnDelFile->click();
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_TRUE(displayLines().empty());
    // And through the menu on an empty list.
    main().N5->action()->trigger();
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(Editing, DeleteSetsTheExtentFromTheLongestRemainingLine)
{
    // E = 8 x L + 5 against the list's 401 pixels: equal sets E, below sets 0.
    startWith({std::string(45, 'a') + ".mp3", std::string(46, 'b') + ".mp3", "c.mp3"});
    ASSERT_EQ(main().LbxFileName->line(0).size(), 53u);  // E = 429
    // A value that neither step can produce, so each expected extent must have been computed anew.
    main().LbxFileName->setHorizontalExtent(999);
    // This removes the longer line of 54 characters. The longest one left has 53, and 8 x 53 + 5 =
    // 429. Once that is gone too, "1 ] c.mp3" needs only 77 pixels, less than the list is wide, so
    // the extent becomes 0.
    select({1});
    main().BtnDelFile->click();
    EXPECT_EQ(main().LbxFileName->horizontalExtent(), 429);
    select({0});
    main().BtnDelFile->click();
    EXPECT_EQ(main().LbxFileName->horizontalExtent(), 0);
}

// The selected files are handled one by one from the top: a is asked about and deleted, b is
// refused because it plays, and c is asked about all the same. A refusal does not end the round.
TEST_F(Editing, DeleteFromComputerAsksForEachAndRefusesThePlayingFile)
{
    startWith({"a.mp3", "b.mp3", "c.mp3", "d.mp3"});
    main().LbxFileName->setItemIndex(1);
    main().LbxFileName->onDoubleClick();  // b plays
    select({0, 1, 2});
    const States before = commandStates();
    // The answers are used in the order they are queued: Yes for a, Ok for the notice about b, Yes
    // for c.
    dialogs.expectBox(MessageResult::Yes);
    dialogs.expectBox(MessageResult::Ok);
    dialogs.expectBox(MessageResult::Yes);
    main().BtnFizDelete->click();

    ASSERT_EQ(dialogs.boxes.size(), 3u);
    EXPECT_EQ(dialogs.boxes[0].text, "Вы уверенны что хотите удалить \r1 ] a.mp3");
    EXPECT_EQ(dialogs.boxes[0].caption, "Удалить???");
    EXPECT_EQ(dialogs.boxes[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(dialogs.boxes[1].text, "Остановите воспроизведение!");
    EXPECT_EQ(dialogs.boxes[1].caption, "Ошибка");
    // c.mp3 is still called number 3 although a.mp3 has been confirmed by then: lines are numbered
    // anew only after the whole round.
    EXPECT_EQ(dialogs.boxes[2].text, "Вы уверенны что хотите удалить \r3 ] c.mp3");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(paths[0])));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(paths[1])));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(paths[2])));
    EXPECT_EQ(displayLines(), (Lines {"1 ] b.mp3", "2 ] d.mp3"}));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[1], paths[3]}));
    // The refused file loses its selection as well.
    EXPECT_TRUE(selectedLines().empty());
    EXPECT_EQ(commandStates(), before);
}

TEST_F(Editing, DeleteFromComputerComparesPathsExactly)
{
    startWith({"a.mp3"});
    main().LbxFileName->onDoubleClick();
    // Cuts off the five characters of "a.mp3" and puts the same name in capitals there. The
    // device's path now differs from the entry's only by letter case, so the entry does not count
    // as playing and the usual question appears.
    device().setFileName(paths[0].substr(0, paths[0].size() - 5) + "A.MP3");
    select({0});
    dialogs.expectBox(MessageResult::No);
    main().BtnFizDelete->click();
    EXPECT_EQ(dialogs.boxes.at(0).caption, "Удалить???");
    EXPECT_TRUE(QFile::exists(QString::fromStdString(paths[0])));
    // The answer No keeps the file and its line but still clears the selection.
    EXPECT_EQ(displayLines(), Lines {"1 ] a.mp3"});
    EXPECT_TRUE(selectedLines().empty());
}

// The clock runs inside the open box, so playback and the caret can change between question and
// answer. What is deleted must be the file the question named, not what the list or the device
// points to afterwards.
TEST_F(Editing, DeleteFromComputerDeletesTheFileTheBoxNamedWhilePlaybackMovesOn)
{
    startWith({"a.mp3", "b.mp3", "c.mp3"});
    main().LbxFileNameDblClick();  // a plays
    main().LbxFileName->setSelected(2, true);
    main().LbxFileName->setItemIndex(0);  // c selected; the advance goes on from a
    // While the box asks about c, a ends and the advance starts b.
    dialogs.expectBox(MessageResult::Yes, [this] {
        clock.advance(3050);
        EXPECT_EQ(device().fileName(), paths[1]);
        EXPECT_EQ(device().mode(), DeviceMode::Playing);
    });
    main().BtnFizDelete->click();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(paths[2])));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(paths[0])));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(paths[1])));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0], paths[1]}));
    EXPECT_EQ(device().fileName(), paths[1]);
}

// Checking for the playing file before the question is not enough: b is free when the box opens
// and plays when Yes is given. The check is made again after the answer, and the second box is its
// refusal.
TEST_F(Editing, DeleteFromComputerRefusesAFileTheAdvanceStartedWhileTheBoxWasOpen)
{
    startWith({"a.mp3", "b.mp3"});
    main().LbxFileNameDblClick();  // a plays
    main().LbxFileName->setSelected(1, true);
    main().LbxFileName->setItemIndex(0);  // b selected; the advance goes on from a
    // The box asks about b while a plays; a ends and b starts before Yes.
    dialogs.expectBox(MessageResult::Yes, [this] { clock.advance(3050); });
    dialogs.expectBox(MessageResult::Ok);
    main().BtnFizDelete->click();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, "Остановите воспроизведение!");
    EXPECT_EQ(device().fileName(), paths[1]);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(paths[1])));
    // Both entries stay, since the refused file was the only one selected.
    EXPECT_EQ(main().LbxDirName.lines(), paths);
}

// Needs a user whom file permissions bind; the test run repeats these as one.
class EditingUnprivileged : public Editing {};

// One round covers three outcomes: k.mp3 cannot be deleted and stays listed, g.mp3 no longer
// exists and its entry goes without an error, and f.mp3 is deleted normally. Deleting needs write
// permission on the folder, not on the file, so the folder is what gets locked. It is unlocked
// again before the checks, so that the temporary folder can be removed.
TEST_F(EditingUnprivileged, DeleteFromComputerReportsAFileTheSystemRefusesAndKeepsIt)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may delete anything; run unprivileged";
    startWith({});
    QDir(dir.path()).mkdir("locked");
    const std::string kept = makeTrack("locked/k.mp3");
    const std::string gone = makeTrack("g.mp3");
    const std::string free = makeTrack("f.mp3");
    dialogs.expectFiles({kept, gone, free});
    main().BtnAddFile->click();
    QFile::remove(QString::fromStdString(gone));  // already gone: removed silently
    ::chmod(path("locked").c_str(), 0555);
    select({0, 1, 2});
    dialogs.expectBox(MessageResult::Yes);
    dialogs.expectBox(MessageResult::Yes);
    dialogs.expectBox(MessageResult::Yes);
    main().BtnFizDelete->click();
    ::chmod(path("locked").c_str(), 0755);
    EXPECT_EQ(dialogs.errors, Lines {"Cannot delete file \"" + kept + "\". Permission denied."});
    EXPECT_EQ(main().LbxDirName.lines(), Lines {kept});
    EXPECT_TRUE(QFile::exists(QString::fromStdString(kept)));
}

// Clearing goes further than stopping: the device is closed and its file name forgotten. Timer1
// and Timer3 go off, but Timer2 stays on.
TEST_F(Editing, ClearStopsEverythingAndEmptiesBothLists)
{
    startWith({"a.mp3", "b.mp3"});
    main().LbxFileName->onDoubleClick();
    clock.advance(500);
    // This name and the extent below are set only so that clearing has something to reset.
    main().OpenDialog2.fileName = "/x/list.kv";
    main().LbxFileName->setHorizontalExtent(700);
    main().BtnClearList->click();
    EXPECT_FALSE(device().isOpen());
    EXPECT_TRUE(device().fileName().empty());
    EXPECT_FALSE(main().Timer1->enabled());
    EXPECT_FALSE(main().Timer3->enabled());
    EXPECT_TRUE(main().Timer2->enabled());
    EXPECT_EQ(main().ProgressBar1->position(), 0);
    EXPECT_EQ(main().LbxFileName->horizontalExtent(), 0);
    EXPECT_EQ(main().caption(), "Kelvro player");
    EXPECT_TRUE(displayLines().empty());
    EXPECT_EQ(main().LbxDirName.count(), 0);
    EXPECT_EQ(commandStates(), kAllOff);
    EXPECT_TRUE(main().OpenDialog2.fileName.empty());
}

TEST_F(Editing, PathToFileShowsTheCaretLinesPath)
{
    startWith({"a.mp3", "b.mp3", "c.mp3"});
    select({0, 2});
    // The caret is set after selecting, because selecting a line can move it.
    main().LbxFileName->setItemIndex(1);
    dialogs.expectMessage();
    main().BtnProperties->click();
    EXPECT_EQ(dialogs.messages, Lines {"Расположение файла:  " + paths[1]});

    // Still enabled with an empty playlist: the index check reports it.
    main().LbxDirName.clear();
    main().LbxFileName->clear();
    // An empty list has no caret line, so the index is -1. The error comes before a message is
    // shown, which is why the message count stays at 1.
    main().BtnProperties->click();
    EXPECT_EQ(dialogs.errors, Lines {"List index out of bounds (-1)"});
    EXPECT_EQ(dialogs.messages.size(), 1u);
}
