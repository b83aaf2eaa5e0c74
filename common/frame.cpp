#include "common/frame.h"

namespace orva::frame {

void expand_byte(std::uint8_t value, std::uint8_t out[2]) {
  out[0] = static_cast<std::uint8_t>(0x30 + (value >> 4));
  out[1] = static_cast<std::uint8_t>(0x30 + (value & 0x0F));
}

std::uint8_t xor_check(std::span<const std::uint8_t> bytes) {
  std::uint8_t x = 0;
  for (std::uint8_t b : bytes) x ^= b;
  return x;
}

std::size_t encode(std::span<const std::uint8_t> payload, std::span<std::uint8_t> out) {
  const std::size_t len = payload.size();
  if (len > kMaxPayload || out.size() < frame_size(len)) return 0;
  std::size_t pos = 0;
  out[pos++] = kStx;
  expand_byte(static_cast<std::uint8_t>(len >> 8), &out[pos]);
  expand_byte(static_cast<std::uint8_t>(len & 0xFF), &out[pos + 2]);
  pos += 4;
  for (std::uint8_t b : payload) {
    expand_byte(b, &out[pos]);
    pos += 2;
  }
  expand_byte(xor_check(payload), &out[pos]);
  pos += 2;
  out[pos++] = kEtx;
  return pos;
}

std::uint16_t decode_length(std::span<const std::uint8_t, 4> chars) {
  return static_cast<std::uint16_t>((compress_pair(chars[0], chars[1]) << 8) |
                                    compress_pair(chars[2], chars[3]));
}

BodyError decode_body(std::span<const std::uint8_t> body, std::span<std::uint8_t> payload_out) {
  // Callers size both spans from the announced length; a mismatch is a
  // programming error and is reported as a bad frame rather than trusted.
  if (body.size() < 3 || (body.size() - 3) % 2 != 0 ||
      payload_out.size() != (body.size() - 3) / 2) {
    return BodyError::kBadCheck;
  }
  const std::size_t len = payload_out.size();
  for (std::size_t i = 0; i < len; ++i) payload_out[i] = compress_pair(body[2 * i], body[2 * i + 1]);
  const std::uint8_t check = compress_pair(body[2 * len], body[2 * len + 1]);
  if (check != xor_check(payload_out)) return BodyError::kBadCheck;
  if (body[2 * len + 2] != kEtx) return BodyError::kBadEtx;
  return BodyError::kNone;
}

std::size_t answer_length(std::span<const std::uint8_t, kHeaderSize> header) {
  if (header[0] != kStx) return 0;
  const std::size_t len = decode_length(header.subspan<1, 4>());
  if (len < kMinAnswerPayload || len > kMaxPayload) return 0;
  return len;
}

AnswerError decode_answer_body(std::span<const std::uint8_t> body, Answer& answer) {
  if (body.size() < body_size(kMinAnswerPayload) || body.size() > body_size(kMaxPayload) ||
      (body.size() - 3) % 2 != 0) {
    return AnswerError::kBadHeader;
  }
  const std::size_t len = (body.size() - 3) / 2;
  switch (decode_body(body, std::span(answer.payload).first(len))) {
    case BodyError::kBadCheck: return AnswerError::kBadCheck;
    case BodyError::kBadEtx: return AnswerError::kBadEtx;
    case BodyError::kNone: break;
  }
  answer.payload_len = len;
  return AnswerError::kNone;
}

AnswerError decode_answer(std::span<const std::uint8_t> received, Answer& answer) {
  if (received.size() < kHeaderSize) return AnswerError::kBadHeader;
  const std::size_t len = answer_length(received.first<kHeaderSize>());
  if (len == 0) return AnswerError::kBadHeader;
  const std::size_t rest = body_size(len);
  if (received.size() - kHeaderSize < rest) return AnswerError::kCutOff;
  return decode_answer_body(received.subspan(kHeaderSize, rest), answer);
}

}  // namespace orva::frame
