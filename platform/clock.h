#pragma once
#include <cstdint>

namespace orva::platform {

// Milliseconds from a monotonic clock; never jumps with the wall clock.
std::uint64_t monotonic_ms();
// The same clock in microseconds, for deadlines that must not end early.
std::uint64_t monotonic_us();

// Suspends the calling thread; values of 0 or less return at once.
void sleep_ms(int ms);

}  // namespace orva::platform
