#pragma once
// The IC channel an export's transport argument names.
#include <cstdint>

#include "readerkit/ic_channel.h"
#include "wqkt/hid_ic_channel.h"
#include "wqkt/library_state.h"

namespace orva::wqkt {

// Runs f(channel) on the IC channel of a transport: 0 the serial port,
// anything else the HID device.
template <class F>
int on_channel(std::int32_t transport, F&& f) {
  LibraryState& state = library_state();
  if (transport == 0) {
    readerkit::SerialIcChannel channel(state.serial, kSerialAnswerRestTimeoutMs);
    return f(channel);
  }
  HidIcChannel channel(state.hid);
  return f(channel);
}

}  // namespace orva::wqkt
