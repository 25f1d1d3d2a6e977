// Track advance, the panel's Next and seeking on the bar, with real timers
// and the real device on generated media.
#include "app/program.h"
#include "platform/system/dispatch.h"
#include "platform/media/gst_media_device.h"
#include "tone/tone.h"
#include "platform/toolkit/qt_clock.h"
#include "support/sanitizers.h"
#include "support/scripted_dialogs.h"
#include "windows/frm_control_playing.h"
#include "windows/frm_main.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

using namespace kelvro;
using namespace kelvro::test;

namespace {

// Stretches the long waits and the hand-over limits in slow builds; the 3000 ms wait after Next
// and the 50 ms position tolerance stay unscaled.
constexpr int kSlowdown = kSanitizerSlowdown;
constexpr int kJitterMs = 40;

// Passes every call to the real device and notes when tracks open and start.
class RecordingDevice : public MediaDevice {
public:
    // atMs counts from the wrapper's construction, so starts on one device can be compared with
    // each other. openMs is the time of the latest open() that returned before this start.
    struct Start {
        std::string file;
        qint64 atMs;
        int lengthMs;
        qint64 openMs;
    };
    explicit RecordingDevice(std::unique_ptr<MediaDevice> inner) : inner_(std::move(inner)) { clock_.start(); }

    void open() override
    {
        // The wrapper and the inner device each hold a file name, so the name set on the wrapper
        // has to be handed on before the inner one opens.
        inner_->setFileName(fileName());
        QElapsedTimer t;
        t.start();
        inner_->open();
        lastOpenMs_ = t.elapsed();
    }
    void close() override { inner_->close(); }
    void play() override
    {
        inner_->play();
        // Noted after the inner play() returns, so a play() that throws leaves no entry. The
        // length is read now, while this file is the open one. resume() adds nothing, so a pause
        // does not count as a new start.
        starts.push_back({fileName(), clock_.elapsed(), inner_->length(), lastOpenMs_});
    }
    void stop() override { inner_->stop(); }
    void pause() override { inner_->pause(); }
    void resume() override { inner_->resume(); }
    int position() override { return inner_->position(); }
    void setPosition(int ms) override { inner_->setPosition(ms); }
    int length() override { return inner_->length(); }
    void setStartPos(int ms) override { inner_->setStartPos(ms); }
    double volume() override { return inner_->volume(); }
    void setVolume(double level) override { inner_->setVolume(level); }
    bool isOpen() const override { return inner_->isOpen(); }
    DeviceMode mode() override { return inner_->mode(); }

    std::vector<Start> starts;

private:
    std::unique_ptr<MediaDevice> inner_;
    QElapsedTimer clock_;
    qint64 lastOpenMs_ = 0;
};

}  // namespace

class RealAdvance : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reporter captures this fixture, which is why TearDown has to take it back.
        setErrorReporter([this](const std::string& text) { dialogs.errors.push_back(text); });
        const std::pair<const char*, ToneFormat> files[] = {
            {"one.mp3", ToneFormat::Mp3}, {"two.wma", ToneFormat::Wma}, {"three.wav", ToneFormat::Wav}};
        // One path per line, in the order of tracks, so an index into tracks is also the entry's
        // index in the list box.
        std::ofstream npl(dir.filePath("Npl").toStdString(), std::ios::binary);
        for (const auto& [name, format] : files) {
            tracks.push_back(dir.filePath(name).toStdString());
            generateTestTone(tracks.back(), format, 10);
            npl << tracks.back() << "\r\n";
        }
        // Flushes the list to disk before the program is created and reads it; the count of 3
        // below confirms that it was loaded.
        npl.close();
        program = std::make_unique<Program>(Services {
            clock, dialogs,
            [this] {
                // fakesink throws the sound away, and sync=true makes it keep to the clock, so
                // tracks last their real time without a sound card.
                auto d = std::make_unique<RecordingDevice>(std::make_unique<GstMediaDevice>("fakesink sync=true"));
                // Ownership goes to the program with the return; this plain pointer is kept for
                // the tests and dangles once the program is gone.
                device = d.get();
                return d;
            },
            [this] { return dir.filePath("kelvroplay").toStdString(); }});
        program->createWindows();
        ASSERT_EQ(program->FrmMain->LbxFileName->count(), 3);
    }
    void TearDown() override
    {
        // The program goes first, while the reporter, clock and dialogs it was given still exist.
        program.reset();
        setErrorReporter(nullptr);
    }

    // Each start follows the end of the one before within one Timer1 interval,
    // Timer3's 50 ms and the time the device took to open the file.
    void expectPromptHandOvers()
    {
        // Begins at 1 because the first start has no predecessor; with fewer than two starts
        // nothing is checked, so callers first wait for the starts they need.
        for (std::size_t i = 1; i < device->starts.size(); ++i) {
            const auto& prev = device->starts[i - 1];
            const auto& next = device->starts[i];
            // A start at 1000 ms with a length of 500 and the next at 1560 give a gap of 60. With
            // a slowdown of 1 and an open of 12 ms, up to 202 passes. An early start gives a
            // negative gap, which passes too.
            const qint64 gap = next.atMs - (prev.atMs + prev.lengthMs);
            std::printf("hand-over %zu: %lld ms after the end (open %lld ms)\n", i, static_cast<long long>(gap),
                        static_cast<long long>(next.openMs));
            // 40 ms for the timers' jitter and the end's detection on a busy
            // machine: less than one missed Timer1 tick, which this would catch.
            EXPECT_LE(gap, (150 + kJitterMs) * kSlowdown + next.openMs) << next.file;
        }
    }

    // The folder, clock and dialogs are declared before the program, so they are destroyed after
    // it.
    QTemporaryDir dir;
    QtClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Program> program;
    RecordingDevice* device = nullptr;
    std::vector<std::string> tracks;
};

TEST_F(RealAdvance, ThreeTracksPlayInListOrderAndStopAtTheEnd)
{
    TFrmMain& main = *program->FrmMain;
    main.ChkRepeat->setChecked(false);
    main.LbxFileName->setItemIndex(0);
    main.LbxFileName->onDoubleClick();
    // Both conditions are needed: the third start alone would end the wait while that track still
    // plays, and a closed device alone could be seen before the first start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->starts.size() == 3 && !device->isOpen(); }, 8000 * kSlowdown));
    EXPECT_TRUE(dialogs.errors.empty());
    std::vector<std::string> played;
    for (const auto& s : device->starts)
        played.push_back(s.file);
    EXPECT_EQ(played, tracks);
    expectPromptHandOvers();
    EXPECT_EQ(main.LbxFileName->itemIndex(), 2);
    EXPECT_EQ(main.ProgressBar1->position(), 0);
    EXPECT_FALSE(main.Timer1->enabled());
}

TEST_F(RealAdvance, WithRepeatTheFirstFollowsTheThird)
{
    TFrmMain& main = *program->FrmMain;
    ASSERT_TRUE(main.ChkRepeat->isChecked());
    main.LbxFileName->setItemIndex(0);
    main.LbxFileName->onDoubleClick();
    // The fourth start, index 3, is the one after the list wrapped; index 2 below shows that the
    // third entry was played just before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->starts.size() >= 4; }, 9000 * kSlowdown));
    EXPECT_EQ(device->starts[3].file, tracks[0]);
    EXPECT_EQ(device->starts[2].file, tracks[2]);
    expectPromptHandOvers();
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(RealAdvance, NextOnThePanelStartsTheFollowingEntryPromptly)
{
    TFrmMain& main = *program->FrmMain;
    main.LbxFileName->setItemIndex(0);
    main.LbxFileName->onDoubleClick();
    QTest::qWait(300);
    ASSERT_EQ(device->mode(), DeviceMode::Playing);
    QElapsedTimer sinceNext;
    // Started before the click, so the time spent handling the click counts as well.
    sinceNext.start();
    QTest::mouseClick(program->FrmControlPlaying->Button4, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->starts.size() >= 2; }, 3000));
    const qint64 took = sinceNext.elapsed();
    const auto& next = device->starts[1];
    std::printf("next: the following entry started %lld ms after the click (open %lld ms)\n",
                static_cast<long long>(took), static_cast<long long>(next.openMs));
    EXPECT_EQ(next.file, tracks[1]);
    // One Timer1 interval, Timer3's 50 ms, the open, and the timers' jitter.
    EXPECT_LE(took, (150 + kJitterMs) * kSlowdown + next.openMs);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(RealAdvance, AReleaseOnTheBarMovesTheRealPosition)
{
    TFrmMain& main = *program->FrmMain;
    // The mouse events go to the native window, so Qt itself finds the widget under the point, as
    // with a real mouse.
    QWindow* window = main.windowHandle();
    ASSERT_NE(window, nullptr);
    for (int entry = 0; entry < 3; ++entry) {
        SCOPED_TRACE(tracks[static_cast<std::size_t>(entry)]);
        main.LbxFileName->setItemIndex(entry);
        main.LbxFileName->onDoubleClick();
        QTest::qWait(100);
        // The points lie right, left and right again, so the position has to move backwards as
        // well as forwards.
        for (const int x : {200, 60, 330}) {
            const QPoint at = main.ProgressBar1->mapTo(&main, QPoint(x, 17));
            QTest::mousePress(window, Qt::LeftButton, {}, at);
            QTest::mouseRelease(window, Qt::LeftButton, {}, at);
            const int percent = main.fields.SeekPercent;
            // The expected position comes from the percentage the program stored, not from the
            // pixel. A length of 10000 ms at 50 percent gives 5000; halves round to even, so 501
            // ms at 50 percent gives 250.
            const int start = static_cast<int>(std::nearbyint(device->length() * percent / 100.0));
            // Read straight after the release, because playback goes on and would drift out of the
            // 50 ms tolerance.
            const int position = device->position();
            std::printf("release at x=%d: start %d ms, position %d ms\n", x, start, position);
            EXPECT_NEAR(position, start, 50) << "x = " << x;
            EXPECT_EQ(device->mode(), DeviceMode::Playing);
        }
    }
    EXPECT_TRUE(dialogs.errors.empty());
}
