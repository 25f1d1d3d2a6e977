// Names that no line of a playlist can hold: a line feed or a carriage
// return inside a file's name. Every way in skips them, and the writer never
// puts one out, so a saved list reads back as the entries it was given.
#include "app/command_line.h"
#include "app/desktop.h"
#include "playlist/playlist_file.h"
#include "support/app_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <functional>

using namespace kelvro;
using namespace kelvro::test;
using Lines = std::vector<std::string>;

namespace {

// Acts out a whole drag: enter, move and drop go straight to the target, each handled before the
// next is sent. All three share the one QMimeData on this stack frame. The result tells whether
// the drop was accepted.
bool dropOn(QWidget* target, const Lines& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(p));
    data.setUrls(urls);
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The lines the player wrote (the offscreen platform adds its own).
int linesOfOurs(const std::string& err)
{
    // The search resumes one character past each hit, so a prefix counts once and text without it
    // gives 0.
    int n = 0;
    for (std::size_t at = err.find("kelvroplay: "); at != std::string::npos; at = err.find("kelvroplay: ", at + 1))
        ++n;
    return n;
}

}  // namespace

class UnlistableNames : public AppFixture {};

TEST_F(UnlistableNames, EveryWayInSkipsANameWithALineBreakAndSaysWhy)
{
    using Add = std::function<void(const Lines&)>;
    struct Case {
        const char* way;
        Add add;
    };
    // The folder entry ignores the names it is handed and passes the directory, so the files must
    // exist before the loop runs.
    const Case cases[] = {
        {"Add file(s)",
         [this](const Lines& files) {
             // The click runs its handler before returning, so the dialog's answer has to be in
             // place first.
             dialogs.expectFiles(files);
             main().BtnAddFile->click();
         }},
        {"command line",
         [this](const Lines& files) {
             std::vector<char*> argv = {const_cast<char*>("kelvroplay")};
             for (const std::string& f : files)
                 argv.push_back(const_cast<char*>(f.c_str()));
             main().AddFiles(parseCommandLine(static_cast<int>(argv.size()), argv.data()).files);
         }},
        {"drop", [this](const Lines& files) { dropOn(main().LbxFileName->viewport(), files); }},
        {"second start", [this](const Lines& files) { takeOverStart(*program, {files, {}}); }},
        {"folder", [this](const Lines&) { main().AddFiles({path("music")}); }},
    };
    QDir(dir.path()).mkpath("music");
    const std::string good = makeTrack("music/good.mp3");
    // Read back line by line, this name would restore as good.mp3 and "x.mp3".
    const std::string crafted = makeTrack("music/good.mp3\nx.mp3");
    const std::string carriage = makeTrack("music/two\rlines.mp3");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // The previous program goes before its saved list is removed, so no round starts with
        // entries left by the one before.
        program.reset();
        QFile::remove(QString::fromStdString(autosave()));
        start();
        main().show();
        testing::internal::CaptureStderr();
        // The good name stands between the two bad ones: stopping at the first bad name would lose
        // it.
        c.add({crafted, good, carriage});
        ASSERT_TRUE(finishAdds());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(main().LbxDirName.lines(), Lines {good});
        EXPECT_EQ(main().LbxFileName->count(), 1);
        // The break is reported as a backslash and an r, two visible characters, which keeps the
        // message on one line.
        EXPECT_NE(err.find("\"" + path("music/two\\rlines.mp3") + "\": a name with a line break cannot be kept"),
                  std::string::npos)
            << err;
        EXPECT_EQ(linesOfOurs(err), 2) << "one line per name skipped: " << err;
        ASSERT_TRUE(closeMain());
        EXPECT_EQ(readFile(autosave()), good + "\r\n");
    }
}

TEST_F(UnlistableNames, TheWriterLeavesOutANameThatReachesIt)
{
    // Whatever way one slipped in, the file holds whole lines only.
    const std::string a = makeTrack("a.mp3"), b = makeTrack("b.mp3");
    start();
    // These go directly into the list of paths, past the ways in, so only the writer can hold them
    // back. Written raw, "/m/x\n" + b would read back as "/m/x" and a second b.
    for (const std::string& p : {a, "/m/x\n" + b, "/m/y\r" + b, "/m/z\r\n" + b, b})
        main().LbxDirName.add(p);
    for (int i = 1; i <= 5; ++i)
        main().LbxFileName->add(std::to_string(i) + " ] x");
    // The list is written while the window closes, so the capture must begin before that.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(closeMain());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(autosave()), a + "\r\n" + b + "\r\n");
    EXPECT_EQ(linesOfOurs(err), 3) << err;
    // A name with both breaks still gets one report, with each break escaped separately.
    EXPECT_NE(err.find("\"/m/z\\r\\n" + b + "\""), std::string::npos) << err;
    // Were the name written, it would parse as two entries, "/m/x" and "/m/y".
    EXPECT_EQ(parsePlaylist(formatPlaylist({"/m/x\n/m/y"})), Lines {});
}
