#include "platform/clock.h"

#include <windows.h>

namespace orva::platform {

std::uint64_t monotonic_ms() { return GetTickCount64(); }

std::uint64_t monotonic_us() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
  const auto freq = static_cast<std::uint64_t>(frequency);
  return ticks / freq * 1000000u + ticks % freq * 1000000u / freq;
}

void sleep_ms(int ms) {
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

void sleep_until_us(std::uint64_t at_us) {
  const std::uint64_t now = monotonic_us();
  if (at_us > now) Sleep(static_cast<DWORD>((at_us - now + 999) / 1000));
}

}  // namespace orva::platform
