#include "platform/receive.h"

#include <algorithm>

#include "platform/clock.h"

namespace orva::platform {

ReceiveResult receive_exact(SerialPort& port, std::span<std::uint8_t> buffer, int timeout_ms,
                            const ReceiveHooks* hooks) {
  using End = ReceiveResult::End;
  ReceiveResult result;
  const bool limited = timeout_ms > 0;
  const std::uint64_t deadline_us = monotonic_us() + static_cast<std::uint64_t>(limited ? timeout_ms : 0) * 1000u;
  const int wake_fd = hooks ? hooks->wake_fd : -1;
  auto cancelled = [&] { return hooks && hooks->cancelled && hooks->cancelled(); };
  // A port that reported an error or hang-up is not polled again in this
  // receive, or poll() would return at once forever.
  bool port_broken = false;

  if (buffer.empty()) {
    result.end = End::kComplete;
    return result;
  }
  for (;;) {
    if (cancelled()) {
      result.end = End::kCancelled;
      return result;
    }
    if (hooks && hooks->pump) {
      hooks->pump();
      if (cancelled()) {
        result.end = End::kCancelled;
        return result;
      }
    }
    const std::uint64_t now_us = monotonic_us();
    if (limited && now_us >= deadline_us) {
      result.end = End::kTimeout;
      return result;
    }

    if (port.is_open() && !port_broken) {
      const std::size_t waiting = port.bytes_waiting();
      if (waiting > 0) {
        const std::size_t missing = buffer.size() - result.stored;
        const std::size_t want = std::min(waiting, missing);
        const std::size_t got = port.read_available(buffer.subspan(result.stored, want));
        result.stored += got;
        if (result.stored == buffer.size()) {
          result.end = End::kComplete;
          result.completed_in_one_read = (waiting >= missing);
          return result;
        }
        if (got > 0) continue;
      }
    }

    // Rounded up, so the wait never ends before the deadline.
    const int remaining = limited ? static_cast<int>((deadline_us - now_us + 999) / 1000) : -1;
    const int port_fd = (port.is_open() && !port_broken) ? port.fd() : -1;
    if (port_fd < 0 && wake_fd < 0 && !limited) {
      // Nothing can ever end this wait but a signal; wait for one.
      wait_readable(-1, -1, -1);
      continue;
    }
    if (wait_readable(port_fd, remaining, wake_fd) == WaitResult::kError) port_broken = true;
  }
}

}  // namespace orva::platform
