#include "readerkit/ic_exchange.h"

#include <algorithm>

#include "platform/secure_wipe.h"
#include "readerkit/bank.h"
#include "readerkit/serial_link.h"

namespace orva::readerkit {

int answer_result(frame::AnswerError error) {
  switch (error) {
    case frame::AnswerError::kNone: return 0;
    case frame::AnswerError::kBadHeader: return -3;
    case frame::AnswerError::kCutOff: return -4;
    case frame::AnswerError::kBadCheck: return -5;
    case frame::AnswerError::kBadEtx: return -6;
  }
  return -3;
}

int ic_exchange(LibraryState& state, std::span<const std::uint8_t> payload, int timeout_ms,
                IcReply& reply, int rest_timeout_ms) {
  const auto prefix = ic_prefix(state.bank_mode);
  std::array<std::uint8_t, frame::kBufferSize> out{};
  if (prefix.size() + frame::frame_size(payload.size()) > out.size()) return -1;
  std::copy(prefix.begin(), prefix.end(), out.begin());
  const std::size_t framed = frame::encode(payload, std::span(out).subspan(prefix.size()));
  if (framed == 0) return -1;
  const bool sent = serial_write(state, std::span(out).first(prefix.size() + framed)) == 0;
  // A command may carry a PIN or a card's security code: the framed copy
  // does not outlive the send.
  platform::secure_wipe(out.data(), out.size());
  if (!sent) return -1;

  std::array<std::uint8_t, frame::kBufferSize> in{};
  if (serial_read(state, std::span(in).first(frame::kHeaderSize), timeout_ms) !=
      static_cast<int>(frame::kHeaderSize)) {
    return -2;
  }
  const std::size_t len = frame::answer_length(std::span(in).first<frame::kHeaderSize>());
  if (len == 0) return -3;

  const std::size_t rest = frame::body_size(len);
  auto body = std::span(in).subspan(frame::kHeaderSize, rest);
  if (serial_read(state, body, rest_timeout_ms) != static_cast<int>(rest)) return -4;

  frame::Answer answer;
  if (const int rc = answer_result(frame::decode_answer_body(body, answer)); rc != 0) return rc;
  reply.status = answer.status();
  reply.length = answer.data().size();
  std::ranges::copy(answer.data(), reply.data.begin());
  return 0;
}

}  // namespace orva::readerkit
