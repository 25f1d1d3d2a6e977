// Files from outside the program: the command line, another start, a drop on
// the playlist. Each goes through the add command's steps. How the command
// line is read: command_line_test.cpp.
#include "app/desktop.h"
#include "playlist/outside_files.h"
#include "support/app_fixture.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QtTest/QTest>
#include <sys/stat.h>

using namespace kelvro;
using namespace kelvro::test;
using Lines = std::vector<std::string>;
using States = std::vector<bool>;

namespace {

const States kAllOn(6, true);

QMimeData* urlsOf(const std::vector<std::string>& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& p : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(p));
    data->setUrls(urls);
    return data;
}

}  // namespace

class FilesFromOutside : public AppFixture {
protected:
    // A folder with audio files out of order, a subfolder, and things a
    // folder must not contribute.
    std::string makeMusicFolder()
    {
        QDir(dir.path()).mkpath("music/b sub/deeper");
        makeTrack("music/c.mp3");
        makeTrack("music/A.WAV");
        makeTrack("music/b sub/x.ogg");
        makeTrack("music/b sub/deeper/y.flac");
        makeTrack("music/b.flac");
        writeFile("music/cover.jpg", "jpeg");
        writeFile("music/notes.txt", "text");
        ::mkfifo(path("music/pipe.mp3").c_str(), 0600);
        return path("music");
    }

    // What the folder gives: names sorted byte-wise, subfolders in place.
    Lines musicFolderFiles()
    {
        return {path("music/A.WAV"), path("music/b sub/deeper/y.flac"), path("music/b sub/x.ogg"),
                path("music/b.flac"), path("music/c.mp3")};
    }

    // Drags the paths over the list and drops them, as the window system does.
    bool dropOn(QWidget* target, const std::vector<std::string>& paths)
    {
        std::unique_ptr<QMimeData> data(urlsOf(paths));
        const QPoint at(20, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
};

TEST_F(FilesFromOutside, AddedAsTheAddCommandAddsTheDialogsChoice)
{
    startWith({"a.mp3", "b.mp3"});
    main().LbxFileName->setItemIndex(1);
    const std::string z = makeTrack("z.mp3");
    const std::string other = writeFile("readme.txt", "any file given by name counts");

    main().AddFiles({z, path("missing.mp3"), other, z});
    ASSERT_TRUE(finishAdds());

    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] b.mp3", "3 ] z.mp3", "4 ] readme.txt", "5 ] z.mp3"}));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0], paths[1], z, other, z}));
    EXPECT_EQ(selectedLines(), std::vector<int> {1});
    EXPECT_EQ(main().LbxFileName->itemIndex(), 1);
    EXPECT_EQ(commandStates(), kAllOn);
}

TEST_F(FilesFromOutside, TheSameAddThroughTheDialogGivesTheSameState)
{
    // Two routes, one playlist each time: the states must agree, extent included.
    const std::string longName = std::string(60, 'n') + ".mp3";
    for (bool throughDialog : {true, false}) {
        SCOPED_TRACE(throughDialog ? "dialog" : "from outside");
        program.reset();
        paths.clear();
        startWith({"a.mp3"});
        main().LbxFileName->setHorizontalExtent(0);
        const Lines added = {makeTrack(longName), makeTrack("short.mp3")};
        if (throughDialog) {
            dialogs.expectFiles(added);
            main().BtnAddFile->click();
        } else {
            main().AddFiles(added);
            ASSERT_TRUE(finishAdds());
        }
        EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] " + longName, "3 ] short.mp3"}));
        EXPECT_EQ(selectedLines(), std::vector<int> {0});
        EXPECT_EQ(commandStates(), kAllOn);
        // Longest line 68 characters at size 10: 8 x 68 > width, so 8 x 68 + 5.
        EXPECT_EQ(main().LbxFileName->horizontalExtent(), 8 * 68 + 5);
    }
}

TEST_F(FilesFromOutside, AFolderGivesItsAudioFilesSortedAndRecursively)
{
    startWith({});
    const std::string folder = makeMusicFolder();
    EXPECT_EQ(filesToAdd({folder}), musicFolderFiles());

    const std::string single = makeTrack("single.mp3");
    main().AddFiles({folder + "/", single});
    ASSERT_TRUE(finishAdds());
    Lines expected = musicFolderFiles();
    // A trailing delimiter on the folder must not double it in the paths.
    expected.push_back(single);
    EXPECT_EQ(main().LbxDirName.lines(), expected);
    EXPECT_EQ(displayLines(), (Lines {"1 ] A.WAV", "2 ] y.flac", "3 ] x.ogg", "4 ] b.flac", "5 ] c.mp3",
                                      "6 ] single.mp3"}));
    EXPECT_EQ(selectedLines(), std::vector<int> {0});
    EXPECT_EQ(commandStates(), kAllOn);
}

TEST_F(FilesFromOutside, NothingUsableLeavesThePlaylistAlone)
{
    startWith({"a.mp3", "b.mp3"});
    main().LbxFileName->setSelected(0, true);
    main().LbxFileName->setSelected(1, true);
    QDir(dir.path()).mkdir("empty");
    ::mkfifo(path("fifo").c_str(), 0600);
    main().AddFiles({path("missing.mp3"), path("empty"), path("fifo")});
    ASSERT_TRUE(finishAdds());
    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] b.mp3"}));
    EXPECT_EQ(selectedLines(), (std::vector<int> {0, 1}));
    EXPECT_FALSE(main().ns->enabled());  // as started: the add command never ran
}

TEST_F(FilesFromOutside, FilesDroppedOnThePlaylistAreAdded)
{
    startWith({"a.mp3"});
    const std::string folder = makeMusicFolder();
    const std::string track = makeTrack("t.mp3");
    main().show();
    ASSERT_TRUE(dropOn(main().LbxFileName->viewport(), {track, folder}));
    ASSERT_TRUE(finishAdds());
    Lines expected = {paths[0], track};
    for (const std::string& f : musicFolderFiles())
        expected.push_back(f);
    EXPECT_EQ(main().LbxDirName.lines(), expected);
    EXPECT_EQ(displayLines().at(1), "2 ] t.mp3");
    EXPECT_EQ(selectedLines(), std::vector<int> {0});
    EXPECT_EQ(commandStates(), kAllOn);
}

TEST_F(FilesFromOutside, DropsElsewhereOrOfNoLocalFilesAreRefused)
{
    startWith({"a.mp3"});
    const std::string track = makeTrack("t.mp3");
    main().show();
    EXPECT_FALSE(dropOn(main().BtnAddFile, {track}));
    EXPECT_FALSE(dropOn(main().centralWidget(), {track}));
    EXPECT_FALSE(dropOn(main().ProgressBar1, {track}));

    std::unique_ptr<QMimeData> web(new QMimeData);
    web->setUrls({QUrl("https://example.org/song.mp3")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(main().LbxFileName->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(main().LbxDirName.lines(), Lines {paths[0]});
}

// A close right after a hand-over or a drop: the walk of what was given has
// not reported yet, and the list the close saves still has it, in order.
TEST_F(FilesFromOutside, ACloseRightAfterAnAddSavesTheAddedFiles)
{
    startWith({"a.mp3"});
    const std::string folder = makeMusicFolder();
    const std::string z = makeTrack("z.mp3");
    main().AddFiles({folder});
    main().AddFiles({z});
    ASSERT_TRUE(main().addsPending());

    ASSERT_TRUE(closeMain());
    Lines expected {paths[0]};
    for (const std::string& f : musicFolderFiles())
        expected.push_back(f);
    expected.push_back(z);
    std::string saved;
    for (const std::string& line : expected)
        saved += line + "\r\n";
    EXPECT_EQ(readFile(autosave()), saved);
}
