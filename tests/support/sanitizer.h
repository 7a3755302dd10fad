// Whether the suite runs under AddressSanitizer: its shadow memory counts in
// every peak and every address-space limit, so the tests that measure those
// skip there and say why.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define WMARK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WMARK_ADDRESS_SANITIZER 1
#endif
#endif
