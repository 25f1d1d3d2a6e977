/*
 * Builds the message texts that handlers' errors and the error box share.
 */
#include "platform/system/error.h"

namespace kelvro {

std::string listIndexError(long long index)
{
    return "List index out of bounds (" + std::to_string(index) + ")";
}

std::string errorBoxText(const std::string& message)
{
    // Compares byte values: "Done" gains a dot, "Done!" does not; the cast makes non-ASCII endings
    // gain one.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

}  // namespace kelvro
