#pragma once
// The Windows backend's view of the platform objects: the handles behind
// them. Included by backend sources only, never by portable code.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/serial_port.h"
#include "platform/wake.h"

namespace orva::platform {

// The system's text for an error code (GetLastError()), without the line
// end; "error N" when the system has none.
std::string os_reason(DWORD error);

// An open COM port. At most one overlapped read of one byte is outstanding:
// it is what a wait waits on. The byte it brings is kept here until
// read_available hands it out ahead of the driver's queue.
struct SerialPort::Device {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE read_event = nullptr;  // manual reset, signalled when the read ends
  OVERLAPPED read{};
  bool read_pending = false;
  std::uint8_t byte = 0;
  bool have_byte = false;
};

struct Waker::Event {
  HANDLE event = nullptr;  // manual reset; drain() resets it
};

struct Native {
  static SerialPort::Device* device(const SerialPort* port) {
    return port && port->device_ ? port->device_.get() : nullptr;
  }
  static HANDLE event(const Waker* waker) {
    return waker && waker->event_ ? waker->event_->event : nullptr;
  }

  // Collects a finished overlapped read into the device (have_byte), or
  // starts one when none is outstanding and nothing is kept. Returns false
  // when the port reports an error.
  static bool settle_read(SerialPort::Device& device);
  // Ends the outstanding read, keeping a byte it brought.
  static void cancel_read(SerialPort::Device& device);
};
}  // namespace orva::platform
