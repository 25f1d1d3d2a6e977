#pragma once
// Starting playback from the playlist and moving on at the end of a track.
// The handlers work on the main window's controls through plain views.
#include "platform/toolkit/controls.h"
#include "platform/toolkit/list_box.h"
#include "platform/media/media_device.h"
#include "platform/system/random.h"
#include "platform/toolkit/timer.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kelvro {

// The main window's own fields, zero or empty when it is created.
struct MainFields {
    std::int32_t SavedIndex = 0;
    bool WrappedToFirst = false;
    std::int32_t LineNumber = 0;
    std::string MarqueeText;
    std::uint8_t SeekPercent = 0;
    std::int32_t TitleWidth = 0;
};

struct PlaybackHost {
    ListBox& display;
    StringList& paths;
    MediaDevice& device;
    Timer& timer1;  // follows the position, notices the end of a track
    Timer& timer2;  // caption marquee and time display
    Timer& timer3;  // one advance
    ProgressBar& bar;
    CaptionHost& window;
    CheckState& repeat;
    CheckState& shuffle;
    Random& random;
    MainFields& fields;
    TextLabel* panelLabel = nullptr;  // the control panel's time label, once it exists
    // The control panel is on screen; minimized counts, its close box hides it.
    std::function<bool()> panelShowing;
    // Enhanced view mode: the menu item "Standart mode" is enabled.
    std::function<bool()> enhancedMode;
    // The track now plays from ms without having ended: a seek, or the same
    // file started again. For desktop widgets that extrapolate the position.
    std::function<void(int ms)> jumped;
};

// " >>> name <<< "
std::string playingCaption(const std::string& fileName);
// Sets the playing caption and remembers its width in TitleWidth.
void showPlayingCaption(PlaybackHost& host);

// Starting the open file again is a jump to 0: a widget sees no new track.
struct RestartWatch {
    std::string file;
    bool open = false;
};
RestartWatch watchRestart(PlaybackHost& host);
void reportRestart(PlaybackHost& host, const RestartWatch& before);

// A double-click on the playlist: plays the caret line's entry.
void startFromList(PlaybackHost& host);
// Timer1: copies the position into the bar; at the end hands over to Timer3.
void followPosition(PlaybackHost& host);
// How many coming ticks, `intervalMs` apart, would change nothing while the
// position moves on in real time: unchangedAt(ms) says whether a position ms
// ahead of the present one would show as it does now.
int quietTicks(int intervalMs, const std::function<bool(int ahead)>& unchangedAt);
// Timer3: one advance to the next entry.
void advance(PlaybackHost& host);

}  // namespace kelvro
