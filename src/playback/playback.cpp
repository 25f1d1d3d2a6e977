#include "playback/playback.h"

#include "platform/system/text.h"

namespace kelvro {

std::string playingCaption(const std::string& fileName)
{
    return " >>> " + fileNamePart(fileName) + " <<< ";
}

void showPlayingCaption(PlaybackHost& h)
{
    const std::string caption = playingCaption(h.device.fileName());
    h.window.setCaption(caption);
    h.fields.TitleWidth = h.window.captionTextWidth(caption);
}

RestartWatch watchRestart(PlaybackHost& h)
{
    return {h.device.fileName(), h.device.isOpen()};
}

void reportRestart(PlaybackHost& h, const RestartWatch& before)
{
    if (h.jumped && before.open && h.device.isOpen() && h.device.fileName() == before.file)
        h.jumped(0);
}

void startFromList(PlaybackHost& h)
{
    const RestartWatch before = watchRestart(h);
    h.timer1.setEnabled(false);
    h.timer3.setEnabled(false);
    h.device.close();
    const int i = h.display.itemIndex();
    h.device.setFileName(h.paths.at(i));
    h.device.open();
    h.device.play();
    h.bar.setMax(h.device.length());
    if (h.display.count() >= 1)
        showPlayingCaption(h);
    h.timer1.setEnabled(true);
    h.timer2.setEnabled(true);
    reportRestart(h, before);
}

int quietTicks(int intervalMs, const std::function<bool(int ahead)>& unchangedAt)
{
    // Each coming tick is judged at the position a little beyond its own:
    // the clock never fires early, and a tick held up longer than the
    // margin by a busy window shows the next fill one tick later, once. A
    // wider margin (half an interval) left no tick to skip while the bar
    // moves every 150 ms, as with a minute's track.
    constexpr int kMaxTicks = 600;
    constexpr int kLateMs = 10;
    int ticks = 0;
    while (ticks < kMaxTicks && unchangedAt((ticks + 1) * intervalMs + kLateMs))
        ++ticks;
    return ticks;
}

void followPosition(PlaybackHost& h)
{
    // A closed device (the list ended, an open failed) has no track to follow.
    if (h.device.fileName().empty() || !h.device.isOpen())
        return;
    const int position = h.device.position();
    h.bar.setPosition(position);
    if (h.bar.position() == h.bar.max() && h.display.count() >= 1) {
        h.timer3.setEnabled(true);
        h.fields.WrappedToFirst = false;
        h.timer1.setEnabled(false);
        return;
    }
    // While a track plays, its position moves on by itself: the ticks before
    // the bar would show another fill or the end would only copy positions
    // nobody sees. A handler, another timer's tick or the device's own end
    // (which the window hears as an event) wakes the timer before that.
    if (h.device.mode() != DeviceMode::Playing)
        return;
    const int ticks = quietTicks(h.timer1.interval(), [&](int ahead) {
        return h.bar.showsAlike(position, position + ahead);
    });
    if (ticks > 0)
        h.timer1.restFor(ticks);
}

namespace {

void openAndPlay(PlaybackHost& h, int entry)
{
    h.device.setFileName(h.paths.at(entry));
    h.device.open();
    h.bar.setMax(h.device.length());
    h.device.play();
}

void advanceSteps(PlaybackHost& h)
{
    const int c = h.display.itemIndex();
    const int n = h.display.count();
    h.device.stop();
    h.device.close();

    if (c == n - 1 && h.bar.position() == h.bar.max() && h.repeat.checked() && !h.shuffle.checked()) {
        h.display.clearSelection();
        h.display.setSelected(0, true);
        h.device.setFileName(h.paths.at(0));
        h.device.open();
        h.device.play();
        h.fields.WrappedToFirst = true;
        h.bar.setMax(h.device.length());
        h.timer1.setEnabled(true);
        h.timer2.setEnabled(true);
        h.timer3.setEnabled(false);
    }

    if (h.shuffle.checked()) {
        h.display.clearSelection();
        const int r = static_cast<int>(h.random.draw(static_cast<std::uint32_t>(h.paths.count())));
        h.display.setSelected(r, true);
        openAndPlay(h, r);
    }

    bool playing = true;
    if (c <= n - 1 && !h.shuffle.checked() && !h.fields.WrappedToFirst) {
        h.display.clearSelection();
        if (c + 1 > n - 1) {
            h.timer3.setEnabled(false);
            h.timer1.setEnabled(false);
            h.display.setSelected(n - 1, true);
            h.bar.setPosition(0);
            playing = false;
        } else {
            h.display.setSelected(c + 1, true);
            openAndPlay(h, c + 1);
        }
    }
    if (playing) {
        h.timer1.setEnabled(true);
        h.timer2.setEnabled(true);
    }

    if (h.panelLabel)
        h.panelLabel->setText("0 % ");
    showPlayingCaption(h);
    h.timer3.setEnabled(false);
}

}  // namespace

void advance(PlaybackHost& h)
{
    const RestartWatch before = watchRestart(h);
    try {
        advanceSteps(h);
    } catch (...) {
        // Report a failed advance once instead of retrying every 50 ms.
        h.timer3.setEnabled(false);
        throw;
    }
    reportRestart(h, before);
}

}  // namespace kelvro
