#include "sim/ic_frames.h"

#include "common/frame.h"
#include "sim/simulator.h"

namespace orva::sim {

IcFrames::IcFrames() = default;

void IcFrames::set_handler(std::uint16_t command, IcHandler handler) {
  handlers_[command] = std::move(handler);
}

void IcFrames::remove_handler(std::uint16_t command) { handlers_.erase(command); }

void IcFrames::set_answer(std::uint16_t command, IcAnswer answer) {
  handlers_[command] = [answer](std::span<const std::uint8_t>, Simulator&) {
    return std::optional<IcAnswer>(answer);
  };
}

void IcFrames::queue_fault(AnswerFault fault) { queued_.push_back(std::move(fault)); }

void IcFrames::set_fault(std::optional<AnswerFault> fault) { persistent_ = std::move(fault); }

std::vector<std::uint8_t> IcFrames::answer_frame(std::uint16_t status,
                                                 std::span<const std::uint8_t> data,
                                                 const AnswerFault& fault) {
  std::vector<std::uint8_t> payload;
  const std::uint16_t st = fault.status.value_or(status);
  payload.push_back(static_cast<std::uint8_t>(st >> 8));
  payload.push_back(static_cast<std::uint8_t>(st & 0xFF));
  payload.insert(payload.end(), data.begin(), data.end());

  // Answers may be longer than any host buffer: a simulated card is allowed
  // to misbehave, so the frame is built without the host-side size limit.
  std::vector<std::uint8_t> out(fault.stray_before);
  const std::size_t start = out.size();
  out.resize(start + frame::frame_size(payload.size()));
  std::uint8_t* p = out.data() + start;
  p[0] = frame::kStx;
  const std::uint16_t len = fault.announced_length.value_or(static_cast<std::uint16_t>(payload.size()));
  frame::expand_byte(static_cast<std::uint8_t>(len >> 8), p + 1);
  frame::expand_byte(static_cast<std::uint8_t>(len & 0xFF), p + 3);
  std::size_t pos = 5;
  for (std::uint8_t b : payload) {
    frame::expand_byte(b, p + pos);
    pos += 2;
  }
  std::uint8_t check = frame::xor_check(payload);
  if (fault.bad_check) check = static_cast<std::uint8_t>(~check);
  frame::expand_byte(check, p + pos);
  pos += 2;
  p[pos] = fault.bad_etx ? 0x04 : frame::kEtx;
  if (fault.first_byte) p[0] = *fault.first_byte;
  if (fault.cut_after && start + *fault.cut_after < out.size()) out.resize(start + *fault.cut_after);
  return out;
}

int IcFrames::take(std::span<const std::uint8_t> input, Simulator& sim) {
  if (input.empty() || input[0] != frame::kStx) return kNotMine;
  if (input.size() < frame::kHeaderSize) return kNeedMore;
  const std::uint16_t len = frame::decode_length(input.subspan<1, 4>());
  const std::size_t total = frame::frame_size(len);
  if (input.size() < total) return kNeedMore;

  std::vector<std::uint8_t> payload(len);
  const auto error = frame::decode_body(input.subspan(frame::kHeaderSize, total - frame::kHeaderSize), payload);
  commands_.push_back(payload);

  std::optional<IcAnswer> answer;
  if (error != frame::BodyError::kNone || len < 2) {
    answer = IcAnswer{kStatusBadFrame, {}};
  } else {
    const std::uint16_t code = static_cast<std::uint16_t>((payload[0] << 8) | payload[1]);
    if (auto it = handlers_.find(code); it != handlers_.end()) {
      answer = it->second(payload, sim);
    } else {
      answer = IcAnswer{kStatusUnknownCommand, {}};
    }
  }

  AnswerFault fault;
  if (!queued_.empty()) {
    fault = queued_.front();
    queued_.pop_front();
  } else if (persistent_) {
    fault = *persistent_;
  }
  if (answer && !fault.silent) {
    auto bytes = answer_frame(answer->status, answer->data, fault);
    sim.send_after(fault.delay_ms, std::move(bytes));
  }
  return static_cast<int>(total);
}

}  // namespace orva::sim
