#pragma once
// Conversions every kernel step uses: bytes to and from hexadecimal text,
// big-endian integers and packed BCD. None of them reports an error; a
// conversion that cannot go on simply stops (see each function).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orva::control {

// Writes 2 x bytes.size() upper-case hexadecimal characters (high nibble
// first) to text, without a terminating zero. text must have room for them.
void BytesToHex(std::span<const std::uint8_t> bytes, char* text);

// The bounded form: writes whole pairs only while they fit into the limit,
// then a terminating zero if there is still room. Returns the number of
// characters written (the zero not counted).
std::size_t BytesToHex(std::span<const std::uint8_t> bytes, char* text, std::size_t limit);

// The same as a string (upper case, no separators).
std::string hex_text(std::span<const std::uint8_t> bytes);

// Converts pairs of hexadecimal characters (either case) into bytes, first
// character high nibble. Stops at the end of the text, at a character that is
// neither a letter nor a digit, or once bytes.size() bytes were produced; a
// lone character left at the end is ignored. When it stops before filling
// bytes, it also writes one zero byte after the last byte produced. Returns
// the number of bytes produced. A letter beyond F counts as its distance from
// 'A' plus 10, kept to four bits (G = 0, H = 1, ...).
std::size_t HexToBytes(std::string_view text, std::span<std::uint8_t> bytes);

// bytes as a big-endian unsigned number (meant for up to 4 bytes; longer
// inputs keep their last 4 bytes).
std::uint32_t BytesToInt(std::span<const std::uint8_t> bytes);

// The low 8 x out.size() bits of value as big-endian bytes (bytes beyond the
// fourth from the right are 00).
void IntToBytes(std::uint32_t value, std::span<std::uint8_t> out);

// value as packed BCD in out.size() bytes, two digits a byte, most
// significant first, leading zeros; digits beyond 2 x out.size() are dropped.
// A negative value gives all zeros.
void IntToBcd(std::int64_t value, std::span<std::uint8_t> out);

}  // namespace orva::control
