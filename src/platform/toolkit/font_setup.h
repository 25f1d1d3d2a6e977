#pragma once
// The font configuration, loaded ahead of the first window.

namespace kelvro {

// Starts loading the font configuration on a worker thread and returns at
// once. Fontconfig parses dozens of XML files and reads its caches the first
// time the toolkit measures text, a third of the instructions of a start
// with an empty list; QApplication and the process's first steps take about
// as long, so loaded beside them it costs the window nothing. Later calls do
// nothing.
void startFontSetup();

// Returns once the configuration is loaded (at once if nobody started it).
// Before the first window: the toolkit would otherwise load a second copy
// beside the worker's.
void awaitFontSetup();

}  // namespace kelvro
