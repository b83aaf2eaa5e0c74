#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/serial_port.h"
#include "platform/wake.h"

namespace orva::platform {

// What a receive loop consults on every pass. All members are optional.
struct ReceiveHooks {
  // True ends the wait as cancelled. Read before and again after the pump.
  std::function<bool()> cancelled;
  // Runs the host's pending work (re-entrant calls). It may close the port
  // being waited on; the loop checks the port again after it returns.
  std::function<void()> pump;
  // Woken to end a wait early (cancel from another thread, or a pump
  // request). The loop does not drain it: its owner does.
  const Waker* waker = nullptr;
  // A window message arriving in the waiting thread's queue also ends a
  // wait, so that the pump can dispatch it (Windows; see wait.h).
  bool wake_on_messages = false;
};

struct ReceiveResult {
  // kPortError: the port reported an error or hang-up (the adapter went
  // away); it will bring nothing more, so even a wait with no limit ends.
  enum class End { kComplete, kTimeout, kCancelled, kPortError };
  End end = End::kTimeout;
  std::size_t stored = 0;
  // On completion: the last read took everything that was still missing.
  bool completed_in_one_read = false;
  // kPortError: what the system reported, for a person to read.
  std::string port_error;
};

// Waits until exactly buffer.size() bytes are stored, the time-out passes
// (timeout_ms <= 0: no limit), the hooks cancel or the port fails. Waits in wait_for_input
// (wait.h), never spins; reacts to arriving bytes, the waker and the deadline
// at once. Bytes stored before a time-out or cancel stay in the buffer.
ReceiveResult receive_exact(SerialPort& port, std::span<std::uint8_t> buffer, int timeout_ms,
                            const ReceiveHooks* hooks = nullptr);

}  // namespace orva::platform
