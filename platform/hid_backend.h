#pragma once
// What platform::HidDevice (hid.cpp, portable) asks of a platform's HID
// backend: one interface for an open device, and the hooks that open one.
// Included by hid.cpp and the backends only, never above the platform layer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/hid.h"

namespace orva::platform::detail {

// One open device. Results and errors as HidDevice's; error receives the
// reason of a failure. Only ever called on an open device.
class HidBackend {
 public:
  virtual ~HidBackend() = default;
  virtual bool write_report(std::span<const std::uint8_t> report, std::string& error) = 0;
  virtual HidDevice::ReadResult read_report(std::span<std::uint8_t> out, int timeout_ms,
                                            std::string& error) = 0;
  // Drops the queued input reports. By default reads them without waiting,
  // a bounded number, so a device that floods reports cannot hold the caller.
  virtual void discard_input(std::string& error);
};

// --- per platform (linux/, win32/) ---

// Whether the platform serves simulated devices on sockets (ORVA_HID_*).
extern const bool kSimulatedDevices;

// Opens the first present device with the identifiers; identity receives
// what it is. nullptr with error set when none is found or it cannot be
// opened.
std::unique_ptr<HidBackend> open_system_device(std::uint16_t vendor, std::uint16_t product,
                                               HidIdentity& identity, std::string& error);

// Opens the simulated device served on the socket at path (only called
// where kSimulatedDevices is true).
std::unique_ptr<HidBackend> open_socket_device(const std::string& path, std::uint16_t vendor,
                                               std::uint16_t product, HidIdentity& identity,
                                               std::string& error);

// --- portable helpers for the backends (hid.cpp) ---

// UTF-8 of a device string: UTF-16 (Windows, surrogate pairs joined) or
// UTF-32 (Linux) code units up to a NUL or max units; "" for null.
std::string utf8_of(const wchar_t* text, std::size_t max = SIZE_MAX);

// Whether an identity is the one asked for (a vendor or product of 0
// matches any).
constexpr bool identity_matches(const HidIdentity& id, std::uint16_t vendor, std::uint16_t product) {
  return (vendor == 0 || id.vendor == vendor) && (product == 0 || id.product == product);
}

// Identifies one enumerated interface for a platform that must ask each
// interface who it is (Windows): vendor and product first, and only for an
// interface that matches the strings and report lengths, which are slow to
// get and would make every open wait on each HID device present.
// Probe: bool attributes(std::uint16_t& vendor, std::uint16_t& product)
//        (false: not a HID device that answers); void describe(HidIdentity&).
template <class Probe>
bool identify_if_matching(Probe& probe, std::uint16_t vendor, std::uint16_t product, HidIdentity& id) {
  if (!probe.attributes(id.vendor, id.product)) return false;
  if (!identity_matches(id, vendor, product)) return false;
  probe.describe(id);
  return true;
}

// Input and output report lengths from a report descriptor (the largest
// report of each kind plus its identifier byte); either stays as it was when
// the descriptor has no report of that kind.
void report_lengths_from_descriptor(std::span<const std::uint8_t> descriptor, HidIdentity& identity);

}  // namespace orva::platform::detail
