#pragma once
// Leaks are looked for where LeakSanitizer runs: the sanitizer build defines
// LOVO_LEAK_CHECKS and brings in its interface.
#if defined(__SANITIZE_ADDRESS__)
#define LOVO_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOVO_LEAK_CHECKS 1
#endif
#endif
#ifdef LOVO_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif
