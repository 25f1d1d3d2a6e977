#pragma once
// Process-wide media engine set-up.
#include <string>

namespace kelvro {

// Starts loading the media engine on a worker thread and returns at once: a
// fresh plugin registry takes about half a second to build, and the window
// must not wait for it. Call first thing in main(); later calls do nothing.
void startMediaEngine();

// Returns once the engine is ready, starting it here if nobody did. Every
// engine call goes after this. No deadline: a slow registry rebuild must not
// fail the first open.
void initMediaEngine();

}  // namespace kelvro
