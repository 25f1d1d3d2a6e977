#pragma once
// libdbus connects and says Hello with blocking calls that wait 25 s for a bus
// that accepted the connection but never answers: the window would freeze
// that long. A bus is asked first, with a short limit, whether it answers the
// handshake's first line at all.
#include <chrono>
#include <string>

namespace kelvro {

// Whether the bus at this D-Bus address answers within `limit`. Addresses
// other than unix:path= and unix:abstract= are not probed (true).
bool busAnswers(const std::string& address, std::chrono::milliseconds limit);

}  // namespace kelvro
