#include "common/hex.h"

#include <cstdlib>

namespace orva::hex {
std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

bool from_hex(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ') {
      if (high >= 0) return false;
      continue;
    }
    const int v = digit_value(c);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>((high << 4) | v));
      high = -1;
    }
  }
  return high < 0;
}

std::vector<std::uint8_t> bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (!from_hex(text, out)) std::abort();
  return out;
}

}  // namespace orva::hex
