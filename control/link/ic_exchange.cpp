#include "control/link/ic_exchange.h"

#include <algorithm>

#include "control/diag/log.h"
#include "control/link/link_state.h"
#include "platform/clock.h"
#include "platform/secure_wipe.h"

namespace orva::control {
namespace {

// The reader needs a moment before its answer is worth waiting for.
constexpr int kAnswerPauseMs = 80;

}  // namespace

int ICCombo_Commdu(std::span<const std::uint8_t> payload, int timeout_ms, IcAnswerBuffer& answer,
                   int& answer_len, int& status) {
  std::array<std::uint8_t, frame::kBufferSize> out{};
  const std::size_t framed = frame::encode(payload, out);
  if (framed == 0) return -1;
  const bool sent = serial.SendCom(out.data(), static_cast<int>(framed)) != 0;
  // A command may carry a PIN block: the framed copy does not outlive the send.
  platform::secure_wipe(out.data(), framed);
  if (!sent) return -1;
  WriteLog('D', "ICCombo_Commdu Timeout=[%d]", timeout_ms);
  platform::sleep_ms(kAnswerPauseMs);

  std::array<std::uint8_t, frame::kBufferSize> in{};
  do {
    if (serial.RecvCom(in.data(), 1, timeout_ms) < 0) return -2;
  } while (in[0] != frame::kStx);
  if (serial.RecvCom(in.data() + 1, 4, timeout_ms) < 0) return -2;

  // Besides an empty answer, refused before anything more is read: one too
  // short to carry a status, and one larger than the frame buffer.
  const std::size_t len = frame::answer_length(std::span(in).first<frame::kHeaderSize>());
  if (len == 0) return -3;

  const std::size_t rest = frame::body_size(len);
  const auto body = std::span(in).subspan(frame::kHeaderSize, rest);
  if (serial.RecvCom(body.data(), static_cast<int>(rest), timeout_ms) < 0) return -4;

  frame::Answer decoded;
  switch (frame::decode_answer_body(body, decoded)) {
    case frame::AnswerError::kNone: break;
    case frame::AnswerError::kBadHeader: return -3;
    case frame::AnswerError::kCutOff: return -4;
    case frame::AnswerError::kBadCheck: return -5;
    case frame::AnswerError::kBadEtx: return -6;
  }

  status = decoded.status();
  WriteLog('D', "SWA=[%02x], SWB=[%02x]", decoded.payload[len - 2], decoded.payload[len - 1]);
  const auto data = decoded.data();
  std::ranges::copy(data, answer.begin());
  answer_len = static_cast<int>(data.size());
  return 0;
}

}  // namespace orva::control
