#include "control/kernel/conversions.h"

#include "common/ascii.h"

namespace orva::control {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool is_letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::uint8_t nibble(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  c = ascii::upper(c);
  return static_cast<std::uint8_t>((c - 'A' + 10) & 0x0F);
}

}  // namespace

void BytesToHex(std::span<const std::uint8_t> bytes, char* text) {
  for (std::uint8_t byte : bytes) {
    *text++ = kHexDigits[byte >> 4];
    *text++ = kHexDigits[byte & 0x0F];
  }
}

std::size_t BytesToHex(std::span<const std::uint8_t> bytes, char* text, std::size_t limit) {
  std::size_t written = 0;
  for (std::uint8_t byte : bytes) {
    if (written + 2 > limit) break;
    text[written++] = kHexDigits[byte >> 4];
    text[written++] = kHexDigits[byte & 0x0F];
  }
  if (written < limit) text[written] = '\0';
  return written;
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
  std::string text(bytes.size() * 2, '\0');
  BytesToHex(bytes, text.data());
  return text;
}

std::size_t HexToBytes(std::string_view text, std::span<std::uint8_t> bytes) {
  std::size_t produced = 0;
  std::size_t pos = 0;
  while (produced < bytes.size()) {
    if (pos + 1 >= text.size()) break;
    const char high = text[pos];
    const char low = text[pos + 1];
    if (!is_letter_or_digit(high) || !is_letter_or_digit(low)) break;
    bytes[produced++] = static_cast<std::uint8_t>((nibble(high) << 4) | nibble(low));
    pos += 2;
  }
  if (produced < bytes.size()) bytes[produced] = 0;
  return produced;
}

std::uint32_t BytesToInt(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (std::uint8_t byte : bytes) value = (value << 8) | byte;
  return value;
}

void IntToBytes(std::uint32_t value, std::span<std::uint8_t> out) {
  for (std::size_t i = out.size(); i-- > 0;) {
    out[i] = static_cast<std::uint8_t>(value & 0xFF);
    value = value >> 8;  // after four bytes only zeros remain
  }
}

void IntToBcd(std::int64_t value, std::span<std::uint8_t> out) {
  std::uint64_t rest = value < 0 ? 0 : static_cast<std::uint64_t>(value);
  for (std::size_t i = out.size(); i-- > 0;) {
    const unsigned d = static_cast<unsigned>(rest % 100);
    rest /= 100;
    out[i] = static_cast<std::uint8_t>((d + (d / 10) * 6) % 256);
  }
}

}  // namespace orva::control
