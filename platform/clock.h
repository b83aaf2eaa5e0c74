#pragma once
#include <cstdint>

namespace orva::platform {

// Milliseconds from a monotonic clock; never jumps with the wall clock.
std::uint64_t monotonic_ms();
// The same clock in microseconds, for deadlines that must not end early.
std::uint64_t monotonic_us();

// Suspends the calling thread; values of 0 or less return at once.
void sleep_ms(int ms);
// Suspends the calling thread until monotonic_us() reaches at_us (at once
// when it has), to the microsecond where the system allows: no rounding up
// to whole milliseconds.
void sleep_until_us(std::uint64_t at_us);

// The moment on the monotonic clock at which a wait gives up, or no limit.
class Deadline {
 public:
  // No limit: the wait ends only by its other causes.
  static Deadline never() { return Deadline(); }
  // timeout_ms from now; 0 or less has already passed.
  static Deadline in_ms(int timeout_ms);

  bool is_limited() const { return limited_; }
  // False while unlimited.
  bool passed() const;
  // Milliseconds until the deadline, rounded up so that a wait of that long
  // never ends before it: 0 once it has passed, -1 without a limit.
  int remaining_ms() const;

 private:
  bool limited_ = false;
  std::uint64_t at_us_ = 0;
};

}  // namespace orva::platform
