#pragma once

namespace kelvro {

// The windows' pixels go to an X server inside the requests that draw them,
// not through shared memory. With shared memory Qt waits for the server (a
// round trip, and a second wake-up of the server) before it paints again
// over pixels it has sent, which the progress bar does at nearly every tick
// while a track plays; a paint of a few columns copied is one request. A
// setting of the user's own (QT_XCB_NO_MITSHM) wins. Before the application
// is made, and before any other thread reads the environment.
void sendImagesInRequests();

}  // namespace kelvro
