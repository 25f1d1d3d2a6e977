#pragma once
// The control panel's four commands on the main window's device, playlist,
// caption and timers. The panel owns the two flags:
//   paused        Pause was pressed since the last Stop;
//   panelStarted  Play has once started a file (never cleared).
// Device failures ("No MCI device open", a failed open) end the command where
// they happen, with the steps before them kept.
#include "playback/playback.h"

namespace kelvro {

// Play: starts the caret line's entry unless paused or nothing is selected,
// resumes when paused, plays on once a file was started, then switches on
// Timer2 in enhanced mode or Timer1 otherwise.
void panelPlay(PlaybackHost& host, bool& paused, bool& panelStarted);
// Pause: the device's toggle; sets paused even when the toggle resumed.
void panelPause(PlaybackHost& host, bool& paused);
// Stop: stops where it is, forgets the file, shows the program's title.
void panelStop(PlaybackHost& host, bool& paused);
// Next: seeks to the end so that Timer1 starts the advance.
void panelNext(PlaybackHost& host);

// Next for a paused track: the same advance as the panel's Next (caption,
// timers, time display), with the new track paused at its start.
void nextStayingPaused(PlaybackHost& host);
// Next while nothing plays: moves the caret line to the entry that would play
// next (the first after the last with Repeat, a drawn one with Shuffle).
void moveCaretOn(PlaybackHost& host);
bool caretCanMoveOn(PlaybackHost& host);
// Goes to a line keeping the state: a playing or paused track is replaced by
// the line's entry as a double-click starts it (paused again when it was), a
// stopped player only moves its caret line there.
void goToLine(PlaybackHost& host, int line);
// The line of the first entry for this file; -1 when none.
int lineOf(PlaybackHost& host, const std::string& file);

// Whether Next would do something now rather than nothing or fail: a named
// open track and an entry to move on to (not the last line without Repeat or
// Shuffle).
bool panelNextWouldAct(PlaybackHost& host);

}  // namespace kelvro
