// One running copy per autosave playlist: the lock, the hand-over of a later
// start's files, and what the running copy does with them.
#include "app/desktop.h"
#include "platform/system/single_instance.h"
#include "support/app_fixture.h"

#include <QDir>
#include <QtTest/QTest>
#include <chrono>
#include <csignal>
#include <future>
#include <sys/wait.h>
#include <unistd.h>

using namespace kelvro;
using namespace kelvro::test;
using Lines = std::vector<std::string>;

namespace {

// A runtime folder of the test's own, so that no real copy interferes, and
// no session bus.
class RuntimeFolder {
public:
    RuntimeFolder() : saved_(qgetenv("XDG_RUNTIME_DIR")), savedBus_(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~RuntimeFolder()
    {
        qputenv("XDG_RUNTIME_DIR", saved_);
        if (!savedBus_.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus_);
    }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
    QByteArray savedBus_;
};

// Hands over on a thread of its own while the GUI thread serves.
std::future<HandOver> handOverLater(const std::string& autosave, const Lines& paths, int timeoutMs = 10000)
{
    return std::async(std::launch::async,
                      [=] { return handOverToRunningCopy(autosave, paths, timeoutMs); });
}

bool finishes(std::future<HandOver>& f)
{
    return QTest::qWaitFor([&f] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           10000);
}

}  // namespace

TEST(SingleInstance, OneLockPerAutosavePathReleasedWithItsHolder)
{
    RuntimeFolder runtime;
    {
        std::optional<InstanceLock> first = claimInstance("/music/one/Npl");
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(claimInstance("/music/one/Npl").has_value());
        // Another folder's copy has another autosave playlist.
        EXPECT_TRUE(claimInstance("/music/two/Npl").has_value());
    }
    EXPECT_TRUE(claimInstance("/music/one/Npl").has_value());
}

TEST(SingleInstance, AKilledHolderDoesNotBlockTheNextStart)
{
    RuntimeFolder runtime;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::optional<InstanceLock> lock = claimInstance("/music/Npl");
        const char ok = lock ? 1 : 0;
        [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    EXPECT_FALSE(claimInstance("/music/Npl").has_value());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Its socket file is still there; the lock is not.
    std::optional<InstanceLock> next = claimInstance("/music/Npl");
    ASSERT_TRUE(next.has_value());
    std::vector<Lines> received;
    InstanceServer server(std::move(*next), [&](Lines paths) { received.push_back(paths); });
    auto done = handOverLater("/music/Npl", {"/a.mp3"});
    ASSERT_TRUE(finishes(done));
    EXPECT_EQ(done.get(), HandOver::Done);
    EXPECT_EQ(received, std::vector<Lines> {{"/a.mp3"}});
}

TEST(SingleInstance, LaterStartsHandOverTheirPathsInOrder)
{
    RuntimeFolder runtime;
    std::optional<InstanceLock> lock = claimInstance("/music/Npl");
    ASSERT_TRUE(lock.has_value());
    std::vector<Lines> received;
    InstanceServer server(std::move(*lock), [&](Lines paths) { received.push_back(paths); });

    const Lines odd = {"/m/first song.mp3", "/m/M\xc3\xbcller #2.mp3", "/m/line\nbreak.mp3"};
    for (const Lines& paths : {odd, Lines {}}) {
        auto done = handOverLater("/music/Npl", paths);
        ASSERT_TRUE(finishes(done));
        EXPECT_EQ(done.get(), HandOver::Done);
    }
    EXPECT_EQ(received, (std::vector<Lines> {odd, {}}));
}

TEST(SingleInstance, AHolderThatNeverAnswersTimesOut)
{
    RuntimeFolder runtime;
    std::optional<InstanceLock> lock = claimInstance("/music/Npl");
    ASSERT_TRUE(lock.has_value());
    // Listening, but nobody serves the socket.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(handOverToRunningCopy("/music/Npl", {"/a.mp3"}, 300), HandOver::NoAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(SingleInstance, MessagesSurviveTheirSplitting)
{
    const Lines paths = {"/a", "/b c"};
    const std::string bytes = encodePaths(paths);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(decodePaths(bytes.substr(0, cut)).has_value()) << cut;
    EXPECT_EQ(decodePaths(bytes), paths);
}

class LaterStart : public AppFixture {};

TEST_F(LaterStart, ItsFilesJoinThePlaylistAndTheWindowComesForward)
{
    RuntimeFolder runtime;
    startWith({"a.mp3", "b.mp3"});
    main().LbxFileName->setItemIndex(1);
    main().hide();
    std::optional<InstanceLock> lock = claimInstance(autosave());
    ASSERT_TRUE(lock.has_value());
    DesktopLinks links(*program, std::move(*lock));

    QDir(dir.path()).mkpath("folder");
    const std::string y = makeTrack("folder/y.mp3");
    const std::string x = makeTrack("folder/x.mp3");
    const std::string c = makeTrack("c.mp3");
    auto done = handOverLater(autosave(), {c, path("folder")});
    ASSERT_TRUE(finishes(done));
    EXPECT_EQ(done.get(), HandOver::Done);
    ASSERT_TRUE(QTest::qWaitFor([this] { return main().LbxFileName->count() == 5; }, 5000));

    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] b.mp3", "3 ] c.mp3", "4 ] x.mp3", "5 ] y.mp3"}));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0], paths[1], c, x, y}));
    EXPECT_EQ(selectedLines(), std::vector<int> {1});
    EXPECT_EQ(commandStates(), std::vector<bool>(6, true));
    EXPECT_TRUE(main().isVisible());
}
