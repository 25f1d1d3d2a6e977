#pragma once
// Timer2: the main window's caption marquee and the control panel's time
// display.
#include "playback/playback.h"

#include <cstddef>
#include <string_view>

namespace kelvro {

// One tick. The caption scrolls left by one character while the width it had
// when a start or an advance set it (TitleWidth) exceeds the outer window
// width less 180 pixels; otherwise it shows " >>> name <<< " whole. The time
// label follows the device while the panel is showing and a file is named;
// with the device closed it is left as it was. When neither can move until
// a handler runs, Timer2 rests.
void marqueeTick(PlaybackHost& host);

// The time label: percent, elapsed and total time, e.g.
// "34 %  <<>> 1:24 / 4:05". Seconds round halves to even; the percentage is
// 0 for a zero length. Writes into buf (at least kTimeLabelSize bytes).
inline constexpr std::size_t kTimeLabelSize = 96;
std::string_view formatTimeLabel(char* buf, int positionMs, int lengthMs);

}  // namespace kelvro
