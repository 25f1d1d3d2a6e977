// When the system gives no thread (its limit on threads or on memory
// reached), the work that would have run on one still gets done or is left
// to the toolkit, nothing is counted as running, and later work goes on.
#include "platform/system/dispatch.h"
#include "platform/system/mailbox.h"
#include "platform/system/threads.h"
#include "platform/toolkit/font_setup.h"
#include "support/app_fixture.h"

#include <gtest/gtest.h>
#include <system_error>

using namespace kelvro;
using namespace kelvro::test;

namespace {

// Every thread start fails as std::thread's does when the system refuses.
struct NoThreads {
    NoThreads()
    {
        setThreadStarter([this](std::function<void()>) {
            ++refused;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    }
    ~NoThreads() { setThreadStarter({}); }
    NoThreads(const NoThreads&) = delete;
    NoThreads& operator=(const NoThreads&) = delete;
    int refused = 0;
};

using Lines = std::vector<std::string>;

class NoThreadTest : public AppFixture {};

}  // namespace

TEST(NoThread, MailboxWorkThatGetsNoThreadRunsAndLeavesNothingRunning)
{
    Mailbox mailbox;
    std::vector<int> results;
    {
        NoThreads none;
        mailbox.run([] { return std::function<void()>([] {}); });
        mailbox.run([&results] { return std::function<void()>([&results] { results.push_back(1); }); });
        EXPECT_EQ(none.refused, 2);
    }
    EXPECT_TRUE(mailbox.settle(std::chrono::milliseconds(0)));
    EXPECT_EQ(results, (std::vector<int>{1}));
    // Later work gets its thread, and the mailbox waits for nothing else.
    mailbox.run([&results] { return std::function<void()>([&results] { results.push_back(2); }); });
    EXPECT_TRUE(mailbox.settle(std::chrono::seconds(10)));
    EXPECT_EQ(results, (std::vector<int>{1, 2}));
}

// Files handed over while no thread can start are added all the same; the
// next set, with threads again, follows them.
TEST_F(NoThreadTest, FilesAddedWhenNoThreadCanStartAreAddedAndLaterSetsFollow)
{
    startWith({"a.mp3"});
    const std::string b = makeTrack("b.mp3");
    const std::string c = makeTrack("c.mp3");
    {
        NoThreads none;
        EXPECT_TRUE(guarded([&] { main().AddFiles({b}); }));
        EXPECT_EQ(none.refused, 1);
    }
    ASSERT_TRUE(finishAdds());
    EXPECT_TRUE(guarded([&] { main().AddFiles({c}); }));
    ASSERT_TRUE(finishAdds());
    EXPECT_EQ(main().LbxDirName.lines(), (Lines{paths[0], b, c}));
    EXPECT_TRUE(dialogs.errors.empty());
}

// The toolkit then loads the font configuration itself, as it would without
// the early start; nothing waits for a worker that never began.
TEST(NoThread, FontSetupThatGetsNoThreadLeavesTheFontsToTheToolkit)
{
    NoThreads none;
    EXPECT_NO_THROW(startFontSetup());
    EXPECT_EQ(none.refused, 1);
    awaitFontSetup();
}
