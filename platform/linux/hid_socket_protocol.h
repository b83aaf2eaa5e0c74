#pragma once
// Texts of the simulated HID device's socket protocol, shared by the device
// side and the library side (docs/hid-socket-protocol.md).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hid.h"

namespace orva::platform::hid_socket {

// Every datagram of the protocol fits this.
inline constexpr std::size_t kMaxDatagram = 4096;

struct OpenRequest {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

// "ORVA-HID/1 OPEN VVVV:PPPP"
std::string open_request(std::uint16_t vendor, std::uint16_t product);
// The request in a datagram, or nullopt when the datagram is something else
// (a report).
std::optional<OpenRequest> parse_open_request(std::string_view datagram);

// "ORVA-HID/1 DEVICE\n" and one key=value line per item of the identity.
std::string identity_text(const HidIdentity& identity);
// "ORVA-HID/1 NONE\n": no device with the identifiers asked for.
std::string refusal_text();
// False for a refusal or anything malformed.
bool parse_identity(std::string_view datagram, HidIdentity& out);

}  // namespace orva::platform::hid_socket
