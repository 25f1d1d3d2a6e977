#pragma once
// Errors raised by handlers and the controls they use. A handler never catches
// them itself: the dispatch point (dispatch.h) turns one into the error box.
#include <stdexcept>
#include <string>

namespace kelvro {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Messages shared by several raisers.
std::string listIndexError(long long index);  // "List index out of bounds (5)"
inline constexpr const char* kNoDeviceOpen = "No MCI device open";
inline constexpr const char* kUnableToInsert = "Unable to insert a line";

// Text the error box shows for a message: "." is appended when the last byte
// sorts after ".".
std::string errorBoxText(const std::string& message);

}  // namespace kelvro
