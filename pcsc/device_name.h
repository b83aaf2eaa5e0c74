#pragma once
// Where a reader of this driver is: the DEVICENAME that pcscd hands over.
//   /dev/ttyUSB0            a serial reader at 9600 baud
//   /dev/ttyUSB0:115200     a serial reader at another rate
//   usb:0471/0124[:...]     the HID reader model (pcscd's hotplug adds the
//                           bus path behind the identifiers; it is not used:
//                           the platform's HID layer finds the device)
// A path whose text after its last ':' is not all digits is taken whole, so
// /dev/serial/by-path names, which hold colons, work without a rate.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orva::pcsc {

inline constexpr int kDefaultBaud = 9600;
inline constexpr int kMaxBaud = 4000000;

struct DeviceName {
  enum class Kind { kSerial, kHid };
  Kind kind = Kind::kSerial;
  std::string path;  // serial: the device path
  int baud = kDefaultBaud;
  std::uint16_t vendor = 0;  // HID: the identifiers
  std::uint16_t product = 0;
};

// The device named, or nullopt with why in *error (for pcscd's log).
std::optional<DeviceName> parse_device_name(std::string_view text, std::string* error);

}  // namespace orva::pcsc
