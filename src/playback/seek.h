#pragma once
// Seeking by a release on the progress bar, pausing by a right press on the
// playlist.
#include "playback/playback.h"

namespace kelvro {

// A mouse release on the bar at x (pixels from its left edge, may lie outside
// 0 .. barWidth-1 while the bar holds the mouse): plays from the matching
// percentage of the track. SeekPercent keeps the low byte of the rounded
// percentage, so far outside the bar the start wraps or lies beyond the end
// (where the device refuses to play and stays stopped).
void seekFromBar(PlaybackHost& host, int x, int barWidth);

// Plays the open track from ms as a release on the bar does: stop, then play
// from there.
void seekTo(PlaybackHost& host, int ms);

// A right press on the playlist: the device's pause toggle, unless the bar
// stands at 0 (nothing played yet, the list ended, cleared).
void pauseFromList(PlaybackHost& host);

}  // namespace kelvro
