// The HID front end on every platform: the simulated device's variable, the
// checks of a device that is not open, and the helpers the backends share.
// The backends (linux/, win32/) reach the devices; see hid_backend.h.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "platform/hid.h"
#include "platform/hid_backend.h"

namespace orva::platform {

std::string hid_socket_variable(std::uint16_t vendor, std::uint16_t product) {
  char name[32];
  std::snprintf(name, sizeof name, "ORVA_HID_%04X_%04X", vendor, product);
  return name;
}

HidDevice::HidDevice() = default;
HidDevice::~HidDevice() { close(); }

bool HidDevice::open(std::uint16_t vendor, std::uint16_t product) {
  close();
  last_error_.clear();
  HidIdentity identity;
  const char* socket_path =
      detail::kSimulatedDevices ? std::getenv(hid_socket_variable(vendor, product).c_str()) : nullptr;
  if (socket_path != nullptr && *socket_path != '\0') {
    backend_ = detail::open_socket_device(socket_path, vendor, product, identity, last_error_);
  } else {
    backend_ = detail::open_system_device(vendor, product, identity, last_error_);
  }
  if (!backend_) return false;
  identity_ = std::move(identity);
  return true;
}

void HidDevice::close() {
  backend_.reset();
  identity_ = HidIdentity{};
}

bool HidDevice::is_open() const { return backend_ != nullptr; }

bool HidDevice::write_report(std::span<const std::uint8_t> report) {
  if (!backend_) {
    last_error_ = "the device is not open";
    return false;
  }
  return backend_->write_report(report, last_error_);
}

HidDevice::ReadResult HidDevice::read_report(std::span<std::uint8_t> out, int timeout_ms) {
  if (!backend_) {
    last_error_ = "the device is not open";
    return {};
  }
  return backend_->read_report(out, timeout_ms, last_error_);
}

void HidDevice::discard_input() {
  if (!backend_) return;
  backend_->discard_input(last_error_);
}

namespace detail {

void HidBackend::discard_input(std::string& error) {
  std::uint8_t scratch[256];
  for (int i = 0; i < 1024; ++i) {
    if (read_report(scratch, 0, error).end != HidDevice::ReadResult::End::kReport) return;
  }
}

std::string utf8_of(const wchar_t* text, std::size_t max) {
  std::string out;
  if (text == nullptr) return out;
  for (std::size_t i = 0; i < max && text[i] != L'\0'; ++i) {
    auto c = static_cast<std::uint32_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < max) {
      const auto next = static_cast<std::uint32_t>(text[i + 1]);
      if (next >= 0xDC00 && next < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void report_lengths_from_descriptor(std::span<const std::uint8_t> descriptor, HidIdentity& identity) {
  // Bits per report identifier, for input and output reports.
  std::map<unsigned, std::size_t> input_bits;
  std::map<unsigned, std::size_t> output_bits;
  std::uint32_t report_size = 0;
  std::uint32_t report_count = 0;
  unsigned report_id = 0;
  std::size_t i = 0;
  while (i < descriptor.size()) {
    const std::uint8_t prefix = descriptor[i];
    if (prefix == 0xFE) {  // long item: its size is in the next byte
      if (i + 1 >= descriptor.size()) break;
      i += 3 + descriptor[i + 1];
      continue;
    }
    const std::size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
    if (i + 1 + size > descriptor.size()) break;
    std::uint32_t value = 0;
    for (std::size_t b = 0; b < size; ++b) value |= static_cast<std::uint32_t>(descriptor[i + 1 + b]) << (8 * b);
    switch (prefix & 0xFC) {
      case 0x74: report_size = value; break;
      case 0x94: report_count = value; break;
      case 0x84: report_id = value; break;
      case 0x80: input_bits[report_id] += static_cast<std::size_t>(report_size) * report_count; break;
      case 0x90: output_bits[report_id] += static_cast<std::size_t>(report_size) * report_count; break;
      default: break;
    }
    i += 1 + size;
  }
  auto longest = [](const std::map<unsigned, std::size_t>& bits) {
    std::size_t max = 0;
    for (const auto& [id, n] : bits) max = std::max(max, n);
    return max;
  };
  // The identifier byte is counted whether or not the device numbers its
  // reports, as the HID class does.
  if (const std::size_t bits = longest(input_bits); bits > 0) identity.input_report_length = (bits + 7) / 8 + 1;
  if (const std::size_t bits = longest(output_bits); bits > 0) identity.output_report_length = (bits + 7) / 8 + 1;
}

}  // namespace detail
}  // namespace orva::platform
