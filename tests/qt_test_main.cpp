// Runs the tests inside one QApplication (offscreen).
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A test that closes the main window ends "the message loop" with no loop
// running; Qt keeps that request, and every later modal exec() would return
// at once. A short exec() of its own takes the request back.
class ForgetQuitRequests : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetQuitRequests);
    return RUN_ALL_TESTS();
}
