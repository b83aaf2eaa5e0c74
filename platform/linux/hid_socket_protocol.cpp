/*
 * Builds and parses the protocol's texts, told apart by a fixed prefix. The library side sends
 * open_request and reads the reply with parse_identity; the device side reads with
 * parse_open_request and answers with identity_text or refusal_text. parse_identity fills its
 * output only after the whole datagram has passed, so a failed parse leaves the caller's identity
 * alone.
 */
#include "platform/linux/hid_socket_protocol.h"

#include <charconv>
#include <cstdio>

namespace orva::platform::hid_socket {
namespace {

constexpr std::string_view kOpen = "ORVA-HID/1 OPEN ";
constexpr std::string_view kDevice = "ORVA-HID/1 DEVICE\n";
constexpr std::string_view kNone = "ORVA-HID/1 NONE\n";
// Report lengths beyond this are not believed.
constexpr std::size_t kMaxReportLength = 1024;

bool parse_hex16(std::string_view text, std::uint16_t& out) {
  // Four digits keep the value within 16 bits, so the cast below loses nothing. from_chars takes
  // neither "0x" nor a sign here.
  if (text.size() != 4) return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  out = static_cast<std::uint16_t>(value);
  return true;
}

// Accepts 2 to 1024: "64" passes, while "1", "1025", "64x" and an empty text are refused and leave
// out unchanged.
bool parse_length(std::string_view text, std::size_t& out) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 2 || value > kMaxReportLength) return false;
  out = value;
  return true;
}

std::string hex16(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

}  // namespace

std::string open_request(std::uint16_t vendor, std::uint16_t product) {
  return std::string(kOpen) + hex16(vendor) + ":" + hex16(product);
}

std::optional<OpenRequest> parse_open_request(std::string_view datagram) {
  // On a shorter datagram substr gives a shorter piece, which cannot match, so the substr after it
  // stays in range.
  if (datagram.substr(0, kOpen.size()) != kOpen) return std::nullopt;
  const std::string_view ids = datagram.substr(kOpen.size());
  OpenRequest request;
  // Nine characters are four digits, a colon and four digits, as in "12AB:0001". The size is
  // tested first so that ids[4] exists.
  if (ids.size() != 9 || ids[4] != ':' || !parse_hex16(ids.substr(0, 4), request.vendor) ||
      !parse_hex16(ids.substr(5), request.product)) {
    return std::nullopt;
  }
  return request;
}

std::string identity_text(const HidIdentity& identity) {
  std::string text(kDevice);
  text += "vendor_id=" + hex16(identity.vendor) + "\n";
  text += "product_id=" + hex16(identity.product) + "\n";
  text += "manufacturer=" + identity.manufacturer + "\n";
  text += "product=" + identity.product_name + "\n";
  text += "input_report_length=" + std::to_string(identity.input_report_length) + "\n";
  text += "output_report_length=" + std::to_string(identity.output_report_length) + "\n";
  return text;
}

std::string refusal_text() { return std::string(kNone); }

bool parse_identity(std::string_view datagram, HidIdentity& out) {
  if (datagram.substr(0, kDevice.size()) != kDevice) return false;
  HidIdentity id;
  bool have_vendor = false;
  bool have_product = false;
  std::string_view rest = datagram.substr(kDevice.size());
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    // For a last line without a newline eol is npos, and substr takes all that remains.
    const std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    // The first '=' splits, so a value may hold more of them; a line without one is skipped.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "vendor_id") {
      if (!parse_hex16(value, id.vendor)) return false;
      have_vendor = true;
    } else if (key == "product_id") {
      if (!parse_hex16(value, id.product)) return false;
      have_product = true;
    } else if (key == "manufacturer") {
      id.manufacturer = value;
    } else if (key == "product") {
      id.product_name = value;
    } else if (key == "input_report_length") {
      if (!parse_length(value, id.input_report_length)) return false;
    } else if (key == "output_report_length") {
      if (!parse_length(value, id.output_report_length)) return false;
    }
    // Unknown keys are left for later versions of the protocol.
  }
  // Both identifiers are required; the other keys may be missing and then keep HidIdentity's
  // initial values.
  if (!have_vendor || !have_product) return false;
  out = std::move(id);
  return true;
}

}  // namespace orva::platform::hid_socket
