/*
 * Carries out the control panel's buttons, and Next and go-to-line requests, on the device, list,
 * caption and timers shared through PlaybackHost. Pause, Stop and both Next commands do nothing
 * while the device has no file name, and panelStop() empties it. nextStayingPaused() and
 * goToLine() reuse the timer handlers and startFromList(), then pause again.
 */
#include "playback/panel.h"

#include "platform/toolkit/dialogs.h"
#include "platform/system/text.h"

#include <algorithm>

namespace kelvro {

void panelPlay(PlaybackHost& h, bool& paused, bool& panelStarted)
{
    if (!paused && h.display.selCount() >= 1) {
        // Taken before close(), because reportRestart() announces a jump to 0 only if this same
        // file was already open.
        const RestartWatch before = watchRestart(h);
        h.timer1.setEnabled(false);
        h.timer2.setEnabled(false);
        h.timer3.setEnabled(false);
        h.device.close();
        h.device.setFileName(h.paths.at(h.display.itemIndex()));
        h.device.open();
        h.device.play();
        h.window.setCaption(" " + fileNamePart(h.device.fileName()) + " ");
        h.bar.setMax(h.device.length());
        panelStarted = true;
        reportRestart(h, before);
    }
    if (paused)
        h.device.resume();
    if (panelStarted)
        h.device.play();
    if (h.enhancedMode && h.enhancedMode())
        h.timer2.setEnabled(true);
    else
        h.timer1.setEnabled(true);
}

void panelPause(PlaybackHost& h, bool& paused)
{
    if (h.device.fileName().empty())
        return;
    h.device.pause();
    paused = true;
}

void panelStop(PlaybackHost& h, bool& paused)
{
    if (h.device.fileName().empty())
        return;
    h.device.stop();
    h.device.setFileName({});
    h.window.setCaption(kAppTitle);
    paused = false;
}

void panelNext(PlaybackHost& h)
{
    if (h.device.fileName().empty())
        return;
    h.device.setPosition(h.device.length());
    h.timer2.setEnabled(true);
}

void nextStayingPaused(PlaybackHost& h)
{
    if (h.device.fileName().empty())
        return;
    // What the panel's Next starts, without waiting for the timers: at the
    // end, Timer1 hands over and Timer3 advances.
    h.device.setPosition(h.device.length());
    // Must come before advance(): it copies the end position into the bar, and advance() wraps to
    // the first entry under Repeat only with the bar at its maximum. Reaching the end here also
    // clears WrappedToFirst, which would keep advance() from stepping to the next line.
    followPosition(h);
    advance(h);
    // Past the last entry without Repeat or Shuffle, advance() leaves the device closed and there
    // is nothing to pause.
    if (h.device.isOpen() && h.device.mode() == DeviceMode::Playing)
        h.device.pause();
}

void moveCaretOn(PlaybackHost& h)
{
    if (!caretCanMoveOn(h))
        return;
    const int n = h.display.count();
    const int c = h.display.itemIndex();
    int next = c + 1;
    if (h.shuffle.checked())
        next = static_cast<int>(h.random.draw(static_cast<std::uint32_t>(h.paths.count())));
    else if (c >= n - 1)
        next = 0;
    h.display.clearSelection();
    h.display.setItemIndex(next);
    h.display.setSelected(next, true);
}

bool caretCanMoveOn(PlaybackHost& h)
{
    const int n = h.display.count();
    // With 5 lines and the caret at index 4, 4 < 4 fails, so only Repeat or Shuffle lets it move.
    return n >= 1 && (h.repeat.checked() || h.shuffle.checked() || h.display.itemIndex() < n - 1);
}

void goToLine(PlaybackHost& h, int line)
{
    if (line < 0 || line >= h.display.count())
        return;
    // Read before startFromList() closes the device and plays, or a paused track could no longer
    // be told from a playing one.
    const DeviceMode mode = h.device.mode();
    h.display.clearSelection();
    h.display.setItemIndex(line);
    h.display.setSelected(line, true);
    if (mode != DeviceMode::Playing && mode != DeviceMode::Paused)
        return;
    startFromList(h);
    if (mode == DeviceMode::Paused && h.device.mode() == DeviceMode::Playing)
        h.device.pause();
}

int lineOf(PlaybackHost& h, const std::string& file)
{
    const std::vector<std::string>& lines = h.paths.lines();
    const auto it = std::find(lines.begin(), lines.end(), file);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

bool panelNextWouldAct(PlaybackHost& h)
{
    if (h.device.fileName().empty() || !h.device.isOpen() || h.display.count() < 1)
        return false;
    return h.repeat.checked() || h.shuffle.checked() || h.display.itemIndex() < h.display.count() - 1;
}

}  // namespace kelvro
