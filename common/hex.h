#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orva::hex {

// Value of one hex digit (either case), or -1 for any other character.
constexpr int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Upper-case hex text, two characters per byte, no separators.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Strict parse of hex text (either case, optional spaces between bytes).
// Returns false on any other character or an odd digit count.
bool from_hex(std::string_view text, std::vector<std::uint8_t>& out);

// The same as from_hex, for literals in tests and tables; aborts on bad text.
std::vector<std::uint8_t> bytes(std::string_view text);

}  // namespace orva::hex
