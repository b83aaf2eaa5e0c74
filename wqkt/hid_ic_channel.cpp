#include "wqkt/hid_ic_channel.h"

#include <array>
#include <algorithm>

#include "common/frame.h"
#include "platform/secure_wipe.h"

namespace orva::wqkt {

int HidIcChannel::exchange(std::span<const std::uint8_t> payload, int timeout_ms, readerkit::IcReply& reply) {
  if (payload.size() > kHidMaxPayload) return -1;
  std::array<std::uint8_t, kMaxSendSize> out{};
  const std::size_t framed = frame::encode(payload, out);
  if (framed == 0) return -1;
  const bool sent = hid_.send(std::span(out).first(framed)) == 0;
  // A command may carry a PIN or a card's security code: the framed copy
  // does not outlive the send.
  platform::secure_wipe(out.data(), out.size());
  if (!sent) return -1;

  std::array<std::uint8_t, frame::kBufferSize> in{};
  std::size_t gathered = 0;
  if (hid_.receive(in, timeout_ms, &gathered) != 0) return -2;
  frame::Answer answer;
  if (const int rc = readerkit::answer_result(frame::decode_answer(std::span(in).first(gathered), answer));
      rc != 0) {
    return rc;
  }
  reply.status = answer.status();
  reply.length = answer.data().size();
  std::ranges::copy(answer.data(), reply.data.begin());
  return 0;
}

}  // namespace orva::wqkt
