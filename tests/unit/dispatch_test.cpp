// Errors of handlers raised by controls set from code, and of handlers the
// event loop runs.
#include "platform/system/dispatch.h"
#include "platform/system/error.h"
#include "platform/toolkit/qt_controls.h"

#include <gtest/gtest.h>

using namespace kelvro;

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { setErrorReporter([this](const std::string& t) { reported.push_back(t); }); }
    void TearDown() override { setErrorReporter(nullptr); }
    std::vector<std::string> reported;
};

TEST_F(Dispatch, AnErrorInARaisedClickEndsTheOuterHandlerAndIsReportedOnce)
{
    QtCheckBox box("x", nullptr);
    box.onClick = [] { throw Error("inner failed"); };
    bool outerWentOn = false;
    const bool ok = guarded([&] {
        box.setChecked(true);
        outerWentOn = true;
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(outerWentOn);
    EXPECT_EQ(reported, std::vector<std::string> {"inner failed."});
    EXPECT_TRUE(box.isChecked());  // what was done before the error stays

    // No state change: no click, no error.
    reported.clear();
    EXPECT_TRUE(guarded([&] { box.setChecked(true); }));
    EXPECT_TRUE(reported.empty());
}

TEST_F(Dispatch, AUserClickReportsItsOwnError)
{
    QtCheckBox box("x", nullptr);
    box.onClick = [] { throw Error("clicked"); };
    box.click();
    EXPECT_EQ(reported, std::vector<std::string> {"clicked."});
}

TEST_F(Dispatch, HandlersInANestedLoopReportForThemselves)
{
    // A timer firing inside a modal box that a raised handler opened.
    RaisedFromCode raising;
    {
        NestedLoop loop;
        guarded([] { throw Error("tick failed"); });
    }
    EXPECT_EQ(reported, std::vector<std::string> {"tick failed."});
    EXPECT_NO_THROW(raising.rethrow());
}
