// The program on the bad-media corpus: the error box with the device's reason
// within 2 s for each file, the advance for a track that fails mid-way, and
// playback going on afterwards.
#include "../device/test_media.h"
#include "app/program.h"
#include "platform/system/dispatch.h"
#include "platform/media/gst_media_device.h"
#include "platform/toolkit/qt_clock.h"
#include "support/scripted_dialogs.h"
#include "windows/frm_main.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kelvro;
using namespace kelvro::test;

namespace {

// The open deadline of the device under test; 5 s in the program.
constexpr int kOpenTimeoutMs = 1500;

}  // namespace

class BadMediaProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        setErrorReporter([this](const std::string& text) { dialogs.errors.push_back(text); });
        program = std::make_unique<Program>(Services {
            clock, dialogs,
            [this] {
                auto d = std::make_unique<GstMediaDevice>(sink, kOpenTimeoutMs);
                device = d.get();
                return d;
            },
            [this] { return dir.filePath("kelvroplay").toStdString(); }});
        program->createWindows();
    }
    void TearDown() override
    {
        program.reset();
        setErrorReporter(nullptr);
    }
    TFrmMain& main() { return *program->FrmMain; }
    // Adds the files as "Add file(s)" does with a typed name each.
    void add(const std::vector<std::string>& files)
    {
        dialogs.expectFiles(files);
        main().BtnAddFile->click();
    }
    void playLine(int line)
    {
        main().LbxFileName->clearSelection();
        main().LbxFileName->setSelected(line, true);
        main().LbxFileName->onDoubleClick();
    }

    const char* sink = kFastSink;
    QTemporaryDir dir;
    QtClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Program> program;
    GstMediaDevice* device = nullptr;
};

TEST_F(BadMediaProgram, EachBadFileGivesTheErrorBoxWithTheDevicesReasonAndThePlayerGoesOn)
{
    const std::vector<BadMedia> corpus = makeBadMedia(dir.filePath("bad").toStdString());
    std::vector<std::string> files;
    for (const BadMedia& c : corpus)
        files.push_back(c.path);
    files.push_back(media("tone1.wav"));
    add(files);
    ASSERT_EQ(main().LbxFileName->count(), static_cast<int>(files.size()));

    for (std::size_t i = 0; i < corpus.size(); ++i) {
        SCOPED_TRACE(corpus[i].what);
        dialogs.errors.clear();
        QElapsedTimer t;
        t.start();
        playLine(static_cast<int>(i));
        EXPECT_LT(t.elapsed(), 2000);
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_NE(dialogs.errors[0].find(corpus[i].reasonPart), std::string::npos) << dialogs.errors[0];
        EXPECT_FALSE(main().Timer1->enabled());
        EXPECT_FALSE(device->isOpen());
    }
    dialogs.errors.clear();
    playLine(static_cast<int>(corpus.size()));
    EXPECT_TRUE(dialogs.errors.empty());
    // Started (the fast output may already have played it to its end).
    EXPECT_TRUE(device->isOpen());
    EXPECT_TRUE(main().Timer1->enabled());
    EXPECT_EQ(device->fileName(), media("tone1.wav"));
}

// Played in real time, so that the decoder meets the damage mid-track.
class BadMediaProgramRealTime : public BadMediaProgram {
protected:
    BadMediaProgramRealTime() { sink = kRealTimeSink; }
};

TEST_F(BadMediaProgramRealTime, ATrackThatFailsWhilePlayingIsFollowedByTheNext)
{
    const std::string corrupt = makeCorruptPastFirstSecond(dir.path().toStdString());
    add({corrupt, media("tone1.wav")});
    main().ChkRepeat->setChecked(false);
    testing::internal::CaptureStderr();
    playLine(0);
    ASSERT_TRUE(device->isOpen());
    QElapsedTimer t;
    t.start();
    const bool advanced = QTest::qWaitFor([&] { return device->fileName() == media("tone1.wav"); }, 6000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(advanced);
    std::printf("mid-track error: the next track started %lld ms into the damaged one\n",
                static_cast<long long>(t.elapsed()));
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_NE(err.find(corrupt + ": "), std::string::npos) << err;
    EXPECT_EQ(main().LbxFileName->itemIndex(), 1);
}
