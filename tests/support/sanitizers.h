#pragma once
// Sanitizers make every step several times slower: timing limits and
// deadlines in the tests grow by this factor in such a build. Stack frames
// grow too, with their red zones: small test stacks grow by kSanitizerStackFactor.

namespace kelvro::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 3;
inline constexpr int kSanitizerStackFactor = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int kSanitizerSlowdown = 3;
inline constexpr int kSanitizerStackFactor = 8;
#else
inline constexpr int kSanitizerSlowdown = 1;
inline constexpr int kSanitizerStackFactor = 1;
#endif
#else
inline constexpr int kSanitizerSlowdown = 1;
inline constexpr int kSanitizerStackFactor = 1;
#endif

}  // namespace kelvro::test
