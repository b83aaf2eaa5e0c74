#include "pcsc/device_name.h"

#include <algorithm>

namespace orva::pcsc {
namespace {

constexpr std::string_view kUsbPrefix = "usb:";

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint16_t> hex4(std::string_view s) {
  if (s.size() != 4) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<DeviceName> fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return std::nullopt;
}

}  // namespace

std::optional<DeviceName> parse_device_name(std::string_view text, std::string* error) {
  if (text.empty()) return fail(error, "empty DEVICENAME");
  DeviceName name;
  if (text.substr(0, kUsbPrefix.size()) == kUsbPrefix) {
    // usb:VVVV/PPPP, then anything pcscd's hotplug appends after a ':'.
    const std::string_view ids = text.substr(kUsbPrefix.size(), 9);
    const auto vendor = ids.size() == 9 && ids[4] == '/' ? hex4(ids.substr(0, 4)) : std::nullopt;
    const auto product = vendor ? hex4(ids.substr(5, 4)) : std::nullopt;
    const std::string_view rest = text.substr(std::min(text.size(), kUsbPrefix.size() + 9));
    if (!product || (!rest.empty() && rest[0] != ':')) {
      return fail(error, "\"" + std::string(text) + "\": expected usb:VVVV/PPPP");
    }
    name.kind = DeviceName::Kind::kHid;
    name.vendor = *vendor;
    name.product = *product;
    return name;
  }

  name.path = std::string(text);
  const std::size_t colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view rate = text.substr(colon + 1);
    if (rate.empty() || all_digits(rate)) {
      if (rate.empty() || rate.size() > 7 || std::stoi(std::string(rate)) < 1 ||
          std::stoi(std::string(rate)) > kMaxBaud) {
        return fail(error, "\"" + std::string(text) + "\": the baud rate after ':' must be 1 to " +
                               std::to_string(kMaxBaud));
      }
      name.path = std::string(text.substr(0, colon));
      name.baud = std::stoi(std::string(rate));
    }
  }
  if (name.path.empty() || name.path[0] != '/') {
    return fail(error, "\"" + std::string(text) + "\": expected a device path such as /dev/ttyUSB0[:BAUD]");
  }
  return name;
}

}  // namespace orva::pcsc
