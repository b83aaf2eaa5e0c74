#pragma once
// The process-wide state of the reader API library: the one place that holds
// it. Created zeroed when the library is loaded; every export reads and
// writes it, so exports must not run concurrently (the library has no locks).
#include <cstdint>
#include <string>

#include "platform/serial_port.h"

namespace orva::readerkit {

struct LibraryState {
  // Open only after the whole open sequence succeeded.
  platform::SerialPort port;
  // Why a receive found the port failed since it was opened ("" if none).
  std::string receive_error;
  // Reader model variant; written only by Set_Bank, survives Close_Com.
  std::int32_t bank_mode = 0;
  // IC card reader API: what ORVA_ICPowerOn powered up (0 nothing, 1 the
  // contact card, 2 a contactless card) and the slot type the card walk's
  // APDUs go to (0 the contact slot, 6 the contactless card).
  std::int32_t ic_power_state = 0;
  std::int32_t apdu_slot_type = 0;
};

// The library's single instance.
LibraryState& library_state();

}  // namespace orva::readerkit
