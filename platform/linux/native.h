#pragma once
// The POSIX backend's view of the platform objects: the descriptors behind
// them, and the one poll(2) wait that every wait of this backend uses.
// Included by backend sources only, never by portable code.
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/wait.h"
#include "platform/wake.h"

namespace orva::platform {

struct SerialPort::Device {
  int fd = -1;
};

struct Waker::Event {
  int fd = -1;
};

struct Native {
  // The descriptor of an open port or a usable waker; -1 for null, closed
  // or unusable.
  static int fd(const SerialPort* port) { return port && port->device_ ? port->device_->fd : -1; }
  static int fd(const Waker* waker) { return waker && waker->event_ ? waker->event_->fd : -1; }
};

namespace posix {

// Waits in poll(2) until fd or wake_fd is readable or the deadline passes;
// a descriptor of -1 is left out. wake_fd wins over fd; an interrupting
// signal counts as a wake-up; an error or hang-up on fd is kError.
// error: as for wait_for_input.
WaitResult poll_input(int fd, int wake_fd, const Deadline& deadline, std::string* error = nullptr);

}  // namespace posix
}  // namespace orva::platform
