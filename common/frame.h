#pragma once
// The reader frame that carries every IC module command and answer:
//   STX | length (2 bytes, MSB first) | payload | XOR of the payload | ETX
// where every byte between STX and ETX travels as two characters, 0x30 plus
// the high nibble, then 0x30 plus the low nibble. A frame of L payload bytes
// is 2L + 8 bytes long; frames live in 1024-byte buffers, so L <= 508.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orva::frame {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::size_t kBufferSize = 1024;
inline constexpr std::size_t kMaxPayload = (kBufferSize - 8) / 2;  // 508
inline constexpr std::size_t kHeaderSize = 5;                      // STX + 4 length characters

constexpr std::size_t frame_size(std::size_t payload_len) { return 2 * payload_len + 8; }

// Writes the frame of payload into out. Returns the frame size, or 0 when the
// payload exceeds kMaxPayload or out is too small; nothing is written then.
std::size_t encode(std::span<const std::uint8_t> payload, std::span<std::uint8_t> out);

// Expands one byte into its two characters.
void expand_byte(std::uint8_t value, std::uint8_t out[2]);
// Rebuilds a byte from the low nibbles of two characters, the first high.
constexpr std::uint8_t compress_pair(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint8_t>(((high & 0x0F) << 4) | (low & 0x0F));
}

// Payload length announced by the four length characters that follow STX.
std::uint16_t decode_length(std::span<const std::uint8_t, 4> chars);

enum class BodyError { kNone, kBadCheck, kBadEtx };

// Decodes the 2L + 3 characters after the header (payload, check byte, ETX)
// into payload_out, which must hold L bytes (L = body.size() - 3, halved).
// The check byte is compared before the ETX, so a frame wrong in both
// reports kBadCheck.
BodyError decode_body(std::span<const std::uint8_t> body, std::span<std::uint8_t> payload_out);

// XOR of all bytes.
std::uint8_t xor_check(std::span<const std::uint8_t> bytes);

}  // namespace orva::frame
