#include "platform/toolkit/x_images.h"

#include <cstdlib>

namespace kelvro {

void sendImagesInRequests()
{
    // The program starts no other programs, so nothing else inherits this.
    ::setenv("QT_XCB_NO_MITSHM", "1", 0);
}

}  // namespace kelvro
