#include "platform/wait.h"

#include "platform/win32/native.h"

namespace orva::platform {

WaitResult wait_for_input(const SerialPort* port, const Waker* waker, const Deadline& deadline,
                          bool include_messages, std::string* error) {
  // The system's reason for a failed wait or read, taken before anything
  // else can overwrite it.
  auto fail = [error](const char* what) {
    if (error != nullptr) *error = std::string(what) + ": " + os_reason(GetLastError());
    return WaitResult::kError;
  };
  HANDLE handles[2];
  DWORD count = 0;
  HANDLE wake_event = Native::event(waker);
  if (wake_event != nullptr) {
    if (WaitForSingleObject(wake_event, 0) == WAIT_OBJECT_0) return WaitResult::kWoken;
    handles[count++] = wake_event;
  }
  auto* device = Native::device(port);
  if (device != nullptr) {
    if (!Native::settle_read(*device)) return fail("read");
    if (device->have_byte) return WaitResult::kReadable;
    handles[count++] = device->read_event;
  }
  const int remaining = deadline.remaining_ms();
  const DWORD timeout = remaining < 0 ? INFINITE : static_cast<DWORD>(remaining);
  if (include_messages) {
    // MWMO_INPUTAVAILABLE: a message that was already in the queue before
    // this wait began counts too, not only one that arrives during it.
    const DWORD rc = MsgWaitForMultipleObjectsEx(count, count > 0 ? handles : nullptr, timeout,
                                                 QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (rc == WAIT_TIMEOUT) return WaitResult::kTimeout;
    if (rc == WAIT_FAILED) return fail("wait");
    if (rc == WAIT_OBJECT_0 + count) return WaitResult::kWoken;  // a window message
    if (wake_event != nullptr && rc == WAIT_OBJECT_0) return WaitResult::kWoken;
    if (!Native::settle_read(*device)) return fail("read");
    return WaitResult::kReadable;
  }
  if (count == 0) {
    // Nothing to wait on: the deadline, or without one only an APC (what
    // stands for a signal here) ends the wait; returning at once would make
    // the caller's loop spin.
    if (SleepEx(timeout, TRUE) == WAIT_IO_COMPLETION) return WaitResult::kWoken;
    return WaitResult::kTimeout;
  }
  const DWORD rc = WaitForMultipleObjects(count, handles, FALSE, timeout);
  if (rc == WAIT_TIMEOUT) return WaitResult::kTimeout;
  if (rc == WAIT_FAILED) return fail("wait");
  if (wake_event != nullptr && rc == WAIT_OBJECT_0) return WaitResult::kWoken;
  if (!Native::settle_read(*device)) return fail("read");
  return WaitResult::kReadable;
}

}  // namespace orva::platform
