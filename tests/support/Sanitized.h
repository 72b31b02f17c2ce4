#pragma once

namespace tunaro {

// Whether this build runs under AddressSanitizer or ThreadSanitizer, which slow every thread
// several times over: tests give their real-time figures and bounded waits more room there.
inline constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

} // namespace tunaro
