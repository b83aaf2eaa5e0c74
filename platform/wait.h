#pragma once
#include <string>

#include "platform/clock.h"

namespace orva::platform {

class SerialPort;
class Waker;

enum class WaitResult {
  kReadable,  // the port has input to read
  kTimeout,   // the deadline passed
  kWoken,     // the waker was woken, a window message is waiting (with
              // include_messages), or a signal interrupted the wait
  kError,     // the port reported an error or a hang-up
};

// Waits without spinning until the port has input, the waker is woken or
// the deadline passes, whichever comes first; a woken waker wins over a
// readable port. A null or closed port and a null waker are left out of the
// wait; with neither and no deadline, only a signal ends it.
// include_messages: a window message waiting in the calling thread's queue
// also ends the wait (as kWoken), so that the caller can dispatch it
// (message_queue.h). Only Windows threads have such a queue; elsewhere the
// flag changes nothing.
// error: on kError, receives what the system reported, for a person to read
// (a hang-up, the error code's text).
WaitResult wait_for_input(const SerialPort* port, const Waker* waker, const Deadline& deadline,
                          bool include_messages = false, std::string* error = nullptr);

}  // namespace orva::platform
