#pragma once

// SITE_ADDRESS_SANITIZER is defined in a build with AddressSanitizer, by either compiler: GCC tells
// it by __SANITIZE_ADDRESS__, clang by its address_sanitizer feature.
#if defined(__SANITIZE_ADDRESS__)
#define SITE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SITE_ADDRESS_SANITIZER 1
#endif
#endif

namespace testsite {

// How many times longer a run may take in a build with AddressSanitizer (make sanitize), where the
// programs and the tests are built alike: a test that bounds the time of real runs multiplies its
// bound by this, so the bound stays as tight as it is in an ordinary build, where this is 1.
// Likewise for a bound of the memory a process holds at most: AddressSanitizer adds its shadow, red
// zones and the freed blocks it keeps in quarantine.
#if defined(SITE_ADDRESS_SANITIZER)
inline constexpr int kSanitizerSlowdown = 2;
inline constexpr int kSanitizerMemoryGrowth = 2;
#else
inline constexpr int kSanitizerSlowdown = 1;
inline constexpr int kSanitizerMemoryGrowth = 1;
#endif

}  // namespace testsite
