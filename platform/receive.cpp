#include "platform/receive.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/wait.h"

namespace orva::platform {

ReceiveResult receive_exact(SerialPort& port, std::span<std::uint8_t> buffer, int timeout_ms,
                            const ReceiveHooks* hooks) {
  using End = ReceiveResult::End;
  ReceiveResult result;
  const Deadline deadline = timeout_ms > 0 ? Deadline::in_ms(timeout_ms) : Deadline::never();
  const Waker* waker = hooks ? hooks->waker : nullptr;
  const bool include_messages = hooks && hooks->wake_on_messages;
  auto cancelled = [&] { return hooks && hooks->cancelled && hooks->cancelled(); };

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
      // The pump may have run a cancel, or closed the port: both are looked
      // at again before the port is touched.
      if (cancelled()) {
        result.end = End::kCancelled;
        return result;
      }
    }
    if (deadline.passed()) {
      result.end = End::kTimeout;
      return result;
    }

    const bool port_usable = port.is_open();
    if (port_usable) {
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

    // With no port, no waker and no deadline only a signal ends this wait.
    // A port in error or hung up (the USB adapter pulled out) stays so:
    // waiting on would end every wait at once, or never end one without a
    // limit.
    if (wait_for_input(port_usable ? &port : nullptr, waker, deadline, include_messages, &result.port_error) ==
        WaitResult::kError) {
      result.end = End::kPortError;
      return result;
    }
  }
}

}  // namespace orva::platform
