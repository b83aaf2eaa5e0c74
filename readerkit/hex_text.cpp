#include "readerkit/hex_text.h"

#include <cstddef>
#include <cstring>

#include "common/ascii.h"

namespace orva::readerkit {
namespace {

// A character's contribution to a byte: hex digits give their value (shifted
// into the high nibble when high), anything else its own code, unshifted.
int hex_part(char c, bool high) {
  const int u = static_cast<unsigned char>(ascii::upper(c));
  int value;
  if (u >= '0' && u <= '9') {
    value = u - '0';
  } else if (u >= 'A' && u <= 'F') {
    value = u - 'A' + 10;
  } else {
    return u;
  }
  return high ? value << 4 : value;
}

}  // namespace

std::int32_t ascii_to_hex(const char* text, unsigned char* out) {
  if (text == nullptr || out == nullptr) return -1;
  const std::size_t len = std::strlen(text);
  for (std::size_t i = 0; i < len; i += 2) {
    // For an odd length the second character is the terminating NUL.
    const int sum = hex_part(text[i], true) + hex_part(text[i + 1], false);
    out[i / 2] = static_cast<unsigned char>(sum & 0xFF);
  }
  return static_cast<std::int32_t>(len / 2);
}

std::int32_t hex_to_ascii(const unsigned char* data, std::int32_t length, char* out) {
  if (length <= 0) return 0;
  if (data == nullptr || out == nullptr) return -1;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::int32_t i = 0; i < length; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  out[2 * length] = '\0';
  return 2 * length;
}

}  // namespace orva::readerkit
