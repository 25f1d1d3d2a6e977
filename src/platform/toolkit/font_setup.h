#pragma once
// The font configuration, loaded ahead of the first window.

namespace kelvro {

// Starts loading the font configuration on a worker thread and returns at
// once. Fontconfig parses dozens of XML files and reads its caches the first
// time the toolkit measures text, a third of the instructions of a start
// with an empty list; on a worker it overlaps the program's own set-up.
// Only once the application exists: its constructor sets the locale and
// edits the environment, both of which fontconfig reads (throws
// std::logic_error before). When the system gives no thread, the toolkit
// loads the configuration itself when it first needs it. Later calls do
// nothing.
void startFontSetup();

// Returns once the configuration is loaded (at once if nobody started it).
// Before the first window: the toolkit would otherwise load a second copy
// beside the worker's.
void awaitFontSetup();

}  // namespace kelvro
