// The horizontal extent rules over the values they meet: font sizes of the
// font window (6 to 23 points), list widths a widget can take, and the
// longest line of any list whose lines are paths (up to a megabyte of text).
#include "fuzz_check.h"
#include "playlist/display.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace {

template <class T>
T take(const std::uint8_t*& data, std::size_t& size)
{
    T v {};
    const std::size_t n = size < sizeof v ? size : sizeof v;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fontSize = 6 + take<std::uint8_t>(data, size) % 18;
    const int longest = static_cast<int>(take<std::uint32_t>(data, size) % ((1u << 20) + 1));
    const int width = static_cast<int>(take<std::uint32_t>(data, size) % (16777215u + 1));
    const bool empty = take<std::uint8_t>(data, size) & 1;

    // The same rules in 64-bit arithmetic.
    const std::int64_t text = std::int64_t {fontSize - 2} * longest;
    const std::int64_t e = text + 5;
    FUZZ_CHECK(kelvro::baseExtent(fontSize, longest) == e);

    const std::optional<int> wider = kelvro::extentIfWider(fontSize, longest, width);
    FUZZ_CHECK(wider.has_value() == (e > width));
    FUZZ_CHECK(!wider || *wider == e);

    const std::optional<int> textWider = kelvro::extentIfTextWider(fontSize, longest, width);
    FUZZ_CHECK(textWider.has_value() == (text > width));
    FUZZ_CHECK(!textWider || *textWider == e);

    const std::optional<int> orZero = kelvro::extentOrZero(fontSize, longest, width, empty);
    FUZZ_CHECK(orZero.has_value() == !empty);
    FUZZ_CHECK(!orZero || *orZero == (e < width ? 0 : e));
    return 0;
}
