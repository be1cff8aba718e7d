#pragma once
// Whether the tests run under the thread sanitizer, whose interception of every lock and allocation
// makes the heaviest tests run for many minutes: those take a smaller input there, through the same
// code paths.

namespace TestSupport {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool ThreadSanitized = true;
#else
inline constexpr bool ThreadSanitized = false;
#endif

} // namespace TestSupport
