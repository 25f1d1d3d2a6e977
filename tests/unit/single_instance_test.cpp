// One running copy per autosave playlist: the lock, the hand-over of a later
// start's files, and what the running copy does with them.
#include "app/desktop.h"
#include "platform/system/single_instance.h"
#include "support/app_fixture.h"

#include <QDir>
#include <QtTest/QTest>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    std::string path() const { return dir_.path().toStdString(); }
    // The holder's socket file (the only one in the folder).
    std::string socket() const
    {
        const QStringList found = QDir(dir_.path()).entryList({"*.sock"}, QDir::System);
        return found.size() == 1 ? path() + "/" + found[0].toStdString() : std::string();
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

using SteadyClock = std::chrono::steady_clock;

int msLeft(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// A connection made by hand, as a later start (or anyone else) could make it.
int connectRaw(const std::string& socketPath)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class Reply { Answered, DroppedUnanswered, StillOpen };

struct RawResult {
    Reply reply = Reply::StillOpen;
    std::size_t sent = 0;
};

// Sends what it can of `bytes` and then waits for the holder's receipt or its
// drop, all within limitMs. Closes fd.
RawResult sendRaw(int fd, const std::string& bytes, int limitMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(limitMs);
    RawResult r;
    while (r.sent < bytes.size() && msLeft(deadline) > 0) {
        const ssize_t n = ::send(fd, bytes.data() + r.sent, bytes.size() - r.sent, MSG_NOSIGNAL);
        if (n > 0) {
            r.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno != EAGAIN)
            break;  // dropped: the reply below tells
        pollfd p {fd, POLLOUT, 0};
        ::poll(&p, 1, msLeft(deadline));
    }
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, msLeft(deadline)) > 0) {
        char byte = 0;
        r.reply = ::recv(fd, &byte, 1, 0) == 1 && byte == 1 ? Reply::Answered : Reply::DroppedUnanswered;
    }
    ::close(fd);
    return r;
}

std::future<RawResult> sendRawLater(int fd, std::string bytes, int limitMs = 5000)
{
    return std::async(std::launch::async, [=] { return sendRaw(fd, bytes, limitMs); });
}

template <typename T>
bool finishes(std::future<T>& f, int limitMs = 10000)
{
    return QTest::qWaitFor([&f] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           limitMs);
}

// Runs `body` in a child process; its exit status, or -1 when it was still
// running after limitMs (it is killed). The GUI thread serves meanwhile.
int inChild(const std::function<int()>& body, int limitMs)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    const bool ended = QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, limitMs);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A later start's hand-over of `paths`, made on a thread of its own while this
// one serves; how it ended, or nothing when it had not within ten seconds.
std::optional<HandOver> handOverServed(const std::string& autosave, const Lines& paths, const std::string& token = {})
{
    auto done = std::async(std::launch::async, [=] { return handOverToRunningCopy(autosave, paths, 10000, token); });
    if (!finishes(done))
        return std::nullopt;
    return done.get();
}

// In a runtime folder of its own; a holder, once serve() has claimed the
// lock, collects what it is handed in `received`.
class SingleInstance : public ::testing::Test {
protected:
    // Whether the lock of `autosave` was free.
    bool serve(const std::string& autosave = "/music/Npl")
    {
        std::optional<InstanceLock> lock = claimInstance(autosave);
        if (!lock)
            return false;
        server = std::make_unique<InstanceServer>(
            std::move(*lock),
            [this](HandedOver start) {
                received.push_back(std::move(start.paths));
                tokens.push_back(std::move(start.activationToken));
            },
            limits);
        return true;
    }

    HandOverLimits limits;
    RuntimeFolder runtime;
    std::vector<Lines> received;
    std::vector<std::string> tokens;
    std::unique_ptr<InstanceServer> server;
};

}  // namespace

TEST_F(SingleInstance, OneLockPerAutosavePathReleasedWithItsHolder)
{
    {
        std::optional<InstanceLock> first = claimInstance("/music/one/Npl");
        ASSERT_TRUE(first.has_value());
        EXPECT_FALSE(claimInstance("/music/one/Npl").has_value());
        // Another folder's copy has another autosave playlist.
        EXPECT_TRUE(claimInstance("/music/two/Npl").has_value());
    }
    EXPECT_TRUE(claimInstance("/music/one/Npl").has_value());
}

namespace {

// A claim made as user 65534 in a child that keeps it until killed; whether
// the claim was granted. The parent kills the child.
bool claimedByNobody(const std::string& autosave, pid_t& child)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    child = ::fork();
    if (child == 0) {
        const bool asNobody = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        const std::optional<InstanceLock> lock = asNobody ? claimInstance(autosave) : std::nullopt;
        const bool ok = lock.has_value();
        [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    bool ok = false;
    const bool read = ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    return read && ok;
}

}  // namespace

TEST_F(SingleInstance, TheLockFollowsThePlaylistsRealPathWhateverTheEnvironmentSays)
{
    QTemporaryDir music;
    const std::string real = music.path().toStdString() + "/real";
    const std::string link = music.path().toStdString() + "/link";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    {
        std::optional<InstanceLock> first = claimInstance(real + "/Npl");
        ASSERT_TRUE(first.has_value());
        {
            RuntimeFolder other;  // as under su, sudo -E
            EXPECT_FALSE(claimInstance(real + "/Npl").has_value()) << "another runtime folder";
            EXPECT_FALSE(claimInstance(link + "/Npl").has_value()) << "through the linked folder";
            qunsetenv("XDG_RUNTIME_DIR");  // as from a cron job
            EXPECT_FALSE(claimInstance(real + "/Npl").has_value()) << "no runtime folder";
        }
        // A copy named otherwise in the same folder keeps another playlist.
        EXPECT_TRUE(claimInstance(real + "/xNpl").has_value());
    }
    EXPECT_TRUE(claimInstance(link + "/Npl").has_value());
    EXPECT_EQ(QDir(QString::fromStdString(real)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList()) << "the lock outlived its holders";
}

TEST_F(SingleInstance, AnotherUsersCopyOfTheSamePlaylistHoldsTheLock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    // A playlist both may write; the user's copy runs, a root start (its own
    // runtime folder) must not run beside it.
    QTemporaryDir music;
    ::chmod(music.path().toUtf8().constData(), 0777);
    const std::string autosave = music.path().toStdString() + "/Npl";
    pid_t child = -1;
    const bool userHolds = claimedByNobody(autosave, child);
    EXPECT_TRUE(userHolds);
    if (userHolds) {
        EXPECT_FALSE(claimInstance(autosave).has_value());
    }
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    EXPECT_TRUE(claimInstance(autosave).has_value()) << "the lock outlived its holder";
}

TEST_F(SingleInstance, AFolderTheUserCannotWriteIsStillGuardedInItsRuntimeFolder)
{
    QTemporaryDir music;
    const std::string autosave = music.path().toStdString() + "/Npl";
    ::chmod(music.path().toUtf8().constData(), 0555);
    // No lock file can be made beside the playlist: the runtime folder's lock.
    const int status = inChild(
        [&] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                return 10;
            std::optional<InstanceLock> first = claimInstance(autosave);
            if (!first)
                return 11;
            return claimInstance(autosave).has_value() ? 12 : 0;
        },
        5000);
    ::chmod(music.path().toUtf8().constData(), 0700);
    EXPECT_EQ(status, 0) << "11: not granted at all; 12: granted twice";
}

TEST_F(SingleInstance, AKilledHolderDoesNotBlockTheNextStart)
{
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
    ASSERT_TRUE(serve());
    EXPECT_EQ(handOverServed("/music/Npl", {"/a.mp3"}), HandOver::Done);
    EXPECT_EQ(received, std::vector<Lines> {{"/a.mp3"}});
}

TEST_F(SingleInstance, LaterStartsHandOverTheirPathsInOrder)
{
    ASSERT_TRUE(serve());
    const Lines odd = {"/m/first song.mp3", "/m/M\xc3\xbcller #2.mp3", "/m/line\nbreak.mp3"};
    for (const Lines& paths : {odd, Lines {}})
        EXPECT_EQ(handOverServed("/music/Npl", paths), HandOver::Done);
    EXPECT_EQ(received, (std::vector<Lines> {odd, {}}));
}

TEST_F(SingleInstance, TheActivationTokenTravelsWithThePathsAndOnlyAsAnOpaqueToken)
{
    ASSERT_TRUE(serve());
    const std::string longest(kMaxActivationTokenBytes, 't');
    struct Case {
        std::string sent;
        std::string taken;
    };
    const std::vector<Case> cases = {
        {"kwin-42_TIME1234", "kwin-42_TIME1234"},
        {"", ""},
        {longest, longest},
        // Not a token: passed on as none.
        {longest + "t", ""},
        {"two words", ""},
        {"line\nbreak", ""},
        {"M\xc3\xbcller", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handOverServed("/music/Npl", {"/a.mp3"}, c.sent), HandOver::Done) << c.sent;
    ASSERT_EQ(tokens.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(tokens[i], cases[i].taken) << cases[i].sent;
        EXPECT_EQ(received[i], Lines {"/a.mp3"}) << cases[i].sent;
    }
}

TEST_F(SingleInstance, AStartThatSendsNoTokenIsServedAsBefore)
{
    // A start of an older version: the paths alone, and it closes at the
    // receipt. One that stops halfway through its token is taken without it.
    ASSERT_TRUE(serve());
    for (const std::string& message : {encodePaths({"/old.mp3"}), encodePaths({"/cut.mp3"}) + "half-a-tok"}) {
        const int fd = connectRaw(runtime.socket());
        ASSERT_GE(fd, 0);
        auto reply = sendRawLater(fd, message);
        ASSERT_TRUE(finishes(reply));
        EXPECT_EQ(reply.get().reply, Reply::Answered);
    }
    ASSERT_TRUE(QTest::qWaitFor([this] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received, (std::vector<Lines> {{"/old.mp3"}, {"/cut.mp3"}}));
    EXPECT_EQ(tokens, (std::vector<std::string> {"", ""}));
}

TEST_F(SingleInstance, AHolderThatNeverAnswersTimesOut)
{
    std::optional<InstanceLock> lock = claimInstance("/music/Npl");
    ASSERT_TRUE(lock.has_value());
    // Listening, but nobody serves the socket.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(handOverToRunningCopy("/music/Npl", {"/a.mp3"}, 300), HandOver::NoAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(SingleInstance, AMessageIsReadWhateverItsChunks)
{
    const Lines paths = {"/a", "/b c", "/M\xc3\xbcller"};
    const std::string pathBytes = encodePaths(paths);
    const std::string bytes = encodeHandOver(paths, "tok-1");
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        HandOverReader reader;
        EXPECT_EQ(reader.feed(bytes.data(), cut),
                  cut >= pathBytes.size() ? HandOverReader::State::Complete : HandOverReader::State::Reading)
            << cut;
        EXPECT_EQ(reader.tokenEnded(), cut == bytes.size()) << cut;
        reader.feed(bytes.data() + cut, bytes.size() - cut);
        ASSERT_EQ(reader.state(), HandOverReader::State::Complete) << cut;
        ASSERT_TRUE(reader.tokenEnded()) << cut;
        EXPECT_EQ(reader.take(), paths) << cut;
        EXPECT_EQ(reader.token(), "tok-1") << cut;
    }
    HandOverReader oneByOne;
    for (char c : bytes + "/after the end")
        oneByOne.feed(&c, 1);
    EXPECT_EQ(oneByOne.take(), paths);
    EXPECT_EQ(oneByOne.token(), "tok-1");
}

TEST_F(SingleInstance, AMessageLargerThanTheCapIsRefusedAtItsFirstByteTooMany)
{
    const std::string bytes = encodePaths({"/ab", "/cd"});  // 9 bytes
    struct Case {
        std::size_t cap;
        std::size_t chunk;
        HandOverReader::State expected;
    };
    for (const Case& c : {Case {9, 9, HandOverReader::State::Complete}, Case {9, 1, HandOverReader::State::Complete},
                          Case {8, 9, HandOverReader::State::TooLarge}, Case {8, 1, HandOverReader::State::TooLarge},
                          Case {3, 2, HandOverReader::State::TooLarge}}) {
        HandOverReader reader(c.cap);
        std::size_t fed = 0;
        while (fed < bytes.size() && reader.state() == HandOverReader::State::Reading) {
            const std::size_t n = std::min(c.chunk, bytes.size() - fed);
            reader.feed(bytes.data() + fed, n);
            fed += n;
        }
        EXPECT_EQ(reader.state(), c.expected) << c.cap << " " << c.chunk;
        if (c.expected == HandOverReader::State::TooLarge) {
            EXPECT_LE(fed, c.cap + c.chunk) << "read on after the cap";
            EXPECT_TRUE(reader.take().empty());
        }
    }
    // The sender does not even try.
    EXPECT_EQ(handOverToRunningCopy("/music/Npl", {std::string(kMaxHandOverBytes, 'x')}, 300), HandOver::TooLarge);
}

TEST_F(SingleInstance, AMessageWithMoreNamesThanTheCapIsRefusedAtTheNameTooMany)
{
    const std::string bytes = encodePaths({"/a", "/b"});
    for (std::size_t cap : {2, 1}) {
        HandOverReader reader(kMaxHandOverBytes, cap);
        EXPECT_EQ(reader.feed(bytes.data(), bytes.size()),
                  cap == 2 ? HandOverReader::State::Complete : HandOverReader::State::TooLarge)
            << cap;
    }
    // The sender does not even try.
    EXPECT_EQ(handOverToRunningCopy("/music/Npl", Lines(kMaxHandOverPaths + 1, "/a"), 300), HandOver::TooLarge);

    // Millions of one-letter names, far under the byte cap: dropped before
    // they are all read.
    ASSERT_TRUE(serve());
    const int fd = connectRaw(runtime.socket());
    ASSERT_GE(fd, 0);
    std::string flood;
    for (std::size_t i = 0; i < 8 * kMaxHandOverPaths; ++i)
        flood.append("x\0", 2);
    flood += '\0';
    auto result = sendRawLater(fd, flood, 8000);
    ASSERT_TRUE(finishes(result));
    const RawResult r = result.get();
    EXPECT_EQ(r.reply, Reply::DroppedUnanswered);
    EXPECT_LT(r.sent, flood.size());
    EXPECT_TRUE(received.empty());

    // As many as the cap are taken.
    EXPECT_EQ(handOverServed("/music/Npl", Lines(kMaxHandOverPaths, "/a")), HandOver::Done);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].size(), kMaxHandOverPaths);
}

TEST_F(SingleInstance, SilentConnectionsAreDroppedUnansweredAndKeepNoStartOut)
{
    limits.silenceMs = 300;
    ASSERT_TRUE(serve());
    // Many that say nothing, one that stops halfway through its message.
    std::vector<std::future<RawResult>> silent;
    for (int i = 0; i < 12; ++i) {  // within the listening backlog
        const int fd = connectRaw(runtime.socket());
        ASSERT_GE(fd, 0);
        silent.push_back(sendRawLater(fd, i == 0 ? "/a.mp3" : ""));
    }
    auto later = std::async(std::launch::async, [] { return handOverOrSucceed("/music/Npl", {"/b.mp3"}, 10000, 10000); });
    for (auto& f : silent) {
        ASSERT_TRUE(finishes(f));
        EXPECT_EQ(f.get().reply, Reply::DroppedUnanswered);
    }
    ASSERT_TRUE(finishes(later));
    EXPECT_EQ(later.get().handOver, HandOver::Done);
    EXPECT_EQ(received, std::vector<Lines> {{"/b.mp3"}});
}

TEST_F(SingleInstance, AConnectionBeyondTheLimitIsDroppedUntilAPlaceIsFree)
{
    limits.connections = 3;
    limits.silenceMs = 60000;
    ASSERT_TRUE(serve());
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connectRaw(runtime.socket()));
        ASSERT_GE(held.back(), 0);
    }
    const int fd = connectRaw(runtime.socket());
    ASSERT_GE(fd, 0);
    auto beyond = sendRawLater(fd, encodePaths({"/a.mp3"}));
    ASSERT_TRUE(finishes(beyond));
    EXPECT_EQ(beyond.get().reply, Reply::DroppedUnanswered);
    EXPECT_TRUE(received.empty());

    // A later start, dropped while no place is free, gets the first that frees.
    auto later = std::async(std::launch::async, [] { return handOverOrSucceed("/music/Npl", {"/b.mp3"}, 10000, 10000); });
    QTest::qWait(100);
    ::close(held[0]);
    ASSERT_TRUE(finishes(later));
    EXPECT_EQ(later.get().handOver, HandOver::Done);
    EXPECT_EQ(received, std::vector<Lines> {{"/b.mp3"}});
    ::close(held[1]);
    ::close(held[2]);
}

TEST_F(SingleInstance, ASenderWhoseMessageOutgrowsTheSocketGivesUpAtItsDeadline)
{
    std::optional<InstanceLock> lock = claimInstance("/music/Npl");
    ASSERT_TRUE(lock.has_value());
    // Listening, never read: far more than a socket buffer holds.
    const Lines many(20000, "/music/" + std::string(100, 'm') + ".mp3");
    const auto start = SteadyClock::now();
    const int status = inChild(
        [&] { return static_cast<int>(handOverToRunningCopy("/music/Npl", many, 300)); }, 5000);
    EXPECT_EQ(status, static_cast<int>(HandOver::NoAnswer)) << "-1: the sender was still blocked after 5 s";
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(5));
}

TEST_F(SingleInstance, AMessageBeyondTheCapIsDroppedBeforeItIsAllRead)
{
    ASSERT_TRUE(serve());
    const int fd = connectRaw(runtime.socket());
    ASSERT_GE(fd, 0);
    const std::string flood(2 * kMaxHandOverBytes, 'x');
    auto result = sendRawLater(fd, flood, 8000);
    ASSERT_TRUE(finishes(result));
    const RawResult r = result.get();
    EXPECT_EQ(r.reply, Reply::DroppedUnanswered);
    EXPECT_LT(r.sent, flood.size());
    EXPECT_TRUE(received.empty());
}

TEST_F(SingleInstance, AnotherUsersConnectionIsDroppedUnanswered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs root";
    ASSERT_TRUE(serve());
    // The folder's mode no longer keeps others out: the peer's user must.
    ::chmod(runtime.path().c_str(), 0711);
    ::chmod(runtime.socket().c_str(), 0777);

    const std::string message = encodePaths({"/tmp/planted.mp3"});
    const std::string socketPath = runtime.socket();
    const int status = inChild(
        [&] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                return 10;
            const int fd = connectRaw(socketPath);
            if (fd < 0)
                return 11;
            return static_cast<int>(sendRaw(fd, message, 3000).reply);
        },
        5000);
    EXPECT_EQ(status, static_cast<int>(Reply::DroppedUnanswered));
    EXPECT_TRUE(received.empty());

    // The user's own starts are still served (a start looks for the socket
    // only in a private folder).
    ::chmod(runtime.path().c_str(), 0700);
    EXPECT_EQ(handOverServed("/music/Npl", {"/a.mp3"}), HandOver::Done);
    EXPECT_EQ(received, std::vector<Lines> {{"/a.mp3"}});
}

TEST_F(SingleInstance, AHolderThatStopsTakingHandOversIsWaitedForThenSucceeded)
{
    ASSERT_TRUE(serve());
    server->setTakingHandOvers(false);

    // A copy that never ends: the old answer, at the bound.
    auto start = SteadyClock::now();
    HandOverOutcome later = handOverOrSucceed("/music/Npl", {"/a.mp3"}, 300, 300);
    EXPECT_FALSE(later.lock.has_value());
    EXPECT_EQ(later.handOver, HandOver::NoAnswer);
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(3));

    // Taking them again (a close that failed): served as before.
    server->setTakingHandOvers(true);
    EXPECT_EQ(handOverServed("/music/Npl", {"/b.mp3"}), HandOver::Done);
    EXPECT_EQ(received, std::vector<Lines> {{"/b.mp3"}});

    // A copy that ends: the waiting start holds the lock then.
    server->setTakingHandOvers(false);
    auto waiting =
        std::async(std::launch::async, [] { return handOverOrSucceed("/music/Npl", {"/c.mp3"}, 300, 10000); });
    QTest::qWait(100);  // let it find the copy refusing
    server.reset();
    ASSERT_TRUE(finishes(waiting));
    const HandOverOutcome succeeded = waiting.get();
    EXPECT_TRUE(succeeded.lock.has_value());
    EXPECT_EQ(received.size(), 1u);
    EXPECT_FALSE(claimInstance("/music/Npl").has_value());
}

class LaterStart : public AppFixture {
protected:
    RuntimeFolder runtime;
};

TEST_F(LaterStart, ItsFilesJoinThePlaylistAndTheWindowComesForward)
{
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
    ASSERT_EQ(handOverServed(autosave(), {c, path("folder")}), HandOver::Done);
    ASSERT_TRUE(QTest::qWaitFor([this] { return main().LbxFileName->count() == 5; }, 5000));

    EXPECT_EQ(displayLines(), (Lines {"1 ] a.mp3", "2 ] b.mp3", "3 ] c.mp3", "4 ] x.mp3", "5 ] y.mp3"}));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {paths[0], paths[1], c, x, y}));
    EXPECT_EQ(selectedLines(), std::vector<int> {1});
    EXPECT_EQ(commandStates(), std::vector<bool>(6, true));
    EXPECT_TRUE(main().isVisible());
}

TEST_F(LaterStart, OneThatArrivesAsTheCloseBeginsIsDroppedAndStaysOutOfTheSavedList)
{
    startWith({"a.mp3"});
    std::optional<InstanceLock> lock = claimInstance(autosave());
    ASSERT_TRUE(lock.has_value());
    auto links = std::make_unique<DesktopLinks>(*program, std::move(*lock));

    // Sent whole before the close, while the window had no turn to read it.
    const std::string c = makeTrack("c.mp3");
    const int fd = connectRaw(runtime.socket());
    ASSERT_GE(fd, 0);
    auto reply = sendRawLater(fd, encodePaths({c}));
    main().close();
    ASSERT_TRUE(finishes(reply));
    EXPECT_EQ(reply.get().reply, Reply::DroppedUnanswered);
    EXPECT_EQ(readFile(autosave()), paths[0] + "\r\n");
    EXPECT_EQ(main().LbxDirName.lines(), Lines {paths[0]});

    // The start waiting for this copy's end holds the lock once it has ended.
    auto waiting = std::async(std::launch::async, [this, c] { return handOverOrSucceed(autosave(), {c}, 300, 10000); });
    QTest::qWait(100);  // let it find the copy refusing
    links.reset();
    ASSERT_TRUE(finishes(waiting));
    EXPECT_TRUE(waiting.get().lock.has_value());
}

TEST_F(LaterStart, ACloseThatFailsTakesHandOversAgain)
{
    // /proc takes no new files, not even from root.
    executable = "/proc/kelvroplay";
    start();
    std::optional<InstanceLock> lock = claimInstance("/music/Npl");
    ASSERT_TRUE(lock.has_value());
    DesktopLinks links(*program, std::move(*lock));
    main().LbxDirName.add(makeTrack("a.mp3"));
    main().LbxFileName->add("1 ] a.mp3");
    main().show();

    main().close();
    ASSERT_TRUE(main().isVisible()) << "the close should have failed";
    const std::string c = makeTrack("c.mp3");
    ASSERT_EQ(handOverServed("/music/Npl", {c}), HandOver::Done);
    ASSERT_TRUE(QTest::qWaitFor([this] { return main().LbxFileName->count() == 2; }, 5000));
    EXPECT_EQ(main().LbxDirName.lines(), (Lines {path("a.mp3"), c}));
}
