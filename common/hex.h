#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orva::hex {

// Upper-case hex text, two characters per byte, no separators.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Strict parse of hex text (either case, optional spaces between bytes).
// Returns false on any other character or an odd digit count.
bool from_hex(std::string_view text, std::vector<std::uint8_t>& out);

// The same as from_hex, for literals in tests and tables; aborts on bad text.
std::vector<std::uint8_t> bytes(std::string_view text);

}  // namespace orva::hex
