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

// An IC module answer is a frame whose payload is two status bytes (first
// byte high) followed by the answer data: at least 2 and at most 508 bytes.
inline constexpr std::size_t kMinAnswerPayload = 2;
inline constexpr std::size_t kMaxAnswerData = kMaxPayload - kMinAnswerPayload;  // 506

// Characters after the header of a frame of payload_len bytes: the payload,
// the check byte and ETX.
constexpr std::size_t body_size(std::size_t payload_len) { return 2 * payload_len + 3; }

struct Answer {
  std::array<std::uint8_t, kMaxPayload> payload{};  // status bytes, then data
  std::size_t payload_len = 0;

  std::uint16_t status() const {
    return static_cast<std::uint16_t>((payload[0] << 8) | payload[1]);
  }
  std::span<const std::uint8_t> data() const {
    return std::span(payload).subspan(kMinAnswerPayload, payload_len - kMinAnswerPayload);
  }
};

enum class AnswerError {
  kNone,
  kBadHeader,  // no STX in front, or a length below 2 or above 508
  kCutOff,     // the frame goes on beyond the bytes received
  kBadCheck,   // check byte mismatch
  kBadEtx,     // the byte after the check byte is not ETX
};

// The payload length an answer's header (STX and the four length characters)
// announces, or 0 when the header does not start with STX or announces fewer
// than 2 or more than 508 bytes: nothing more of such a frame is worth reading.
std::size_t answer_length(std::span<const std::uint8_t, kHeaderSize> header);

// Decodes the body_size(L) characters that follow an answer's header into
// answer (payload_len = L). Returns kNone, kBadCheck or kBadEtx; kBadHeader
// when the body's size cannot be that of an answer. answer is only
// meaningful on kNone.
AnswerError decode_answer_body(std::span<const std::uint8_t> body, Answer& answer);

// Decodes an answer frame received whole: the header, then the body it
// announces; bytes after the ETX are ignored. Fewer than five bytes or a bad
// header give kBadHeader, a body shorter than announced kCutOff.
AnswerError decode_answer(std::span<const std::uint8_t> received, Answer& answer);

}  // namespace orva::frame
