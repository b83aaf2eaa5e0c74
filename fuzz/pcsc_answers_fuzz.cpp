// The PC/SC driver's answer path: a reader whose every answer comes from the
// input (the command layer's result, the reader status, any data up to the
// largest answer), driven through presence, power up and down and APDUs on
// both slots; and the ATR builders on the raw input. Nothing may be copied
// beyond a buffer, an ATR is at most 33 bytes, a response handed out holds
// SW1 SW2 and fits the caller's buffer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "pcsc/card_answers.h"
#include "pcsc/reader.h"

namespace {

namespace pcsc = orva::pcsc;
namespace rk = orva::readerkit;

constexpr std::size_t kMaxInput = 4096;

[[noreturn]] void fail(int line) {
  std::fprintf(stderr, "pcsc_answers_fuzz: check at line %d failed\n", line);
  std::abort();
}

// Answers read from the input, one per exchange: a result byte (0: an answer
// frame arrived; 1 to 6: the exchange failed with minus that), the reader
// status (2 bytes), the data length (2 bytes, cut to what is left and to the
// largest answer), the data. Without input left, the reader is silent.
class ScriptedChannel final : public rk::IcChannel {
 public:
  explicit ScriptedChannel(std::span<const std::uint8_t> input, std::size_t max_payload)
      : input_(input), max_payload_(max_payload) {}
  int exchange(std::span<const std::uint8_t> payload, int, rk::IcReply& reply) override {
    if (payload.size() > max_payload_) fail(__LINE__);  // the command layer refuses those
    if (input_.size() < 5) return -2;
    const int result = input_[0] % 7;
    reply.status = static_cast<std::uint16_t>((input_[1] << 8) | input_[2]);
    std::size_t length = static_cast<std::size_t>((input_[3] << 8) | input_[4]);
    input_ = input_.subspan(5);
    length = std::min({length, input_.size(), reply.data.size()});
    std::copy_n(input_.begin(), length, reply.data.begin());
    reply.length = length;
    input_ = input_.subspan(length);
    return -result;
  }
  std::size_t max_payload() const override { return max_payload_; }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t max_payload_;
};

class ScriptedLink final : public pcsc::Link {
 public:
  ScriptedLink(std::span<const std::uint8_t> input, std::size_t max_payload) : channel_(input, max_payload) {}
  rk::IcChannel& channel() override { return channel_; }

 private:
  ScriptedChannel channel_;
};

void check_atr(const pcsc::Atr& atr) {
  if (atr.length > pcsc::kMaxAtrSize) fail(__LINE__);
}

void check_response(pcsc::Outcome o, std::size_t length, std::size_t capacity) {
  if (length > capacity) fail(__LINE__);
  if (o == pcsc::Outcome::kOk && length < 2) fail(__LINE__);
  if (o != pcsc::Outcome::kOk && length != 0) fail(__LINE__);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput || size == 0) return 0;
  const std::vector<std::uint8_t> input(data, data + size);
  const std::span<const std::uint8_t> bytes(input);

  pcsc::Atr atr;
  pcsc::contact_atr(bytes, atr);
  check_atr(atr);
  pcsc::contactless_atr(bytes, atr);
  check_atr(atr);
  bool ok = false;
  const auto historical = pcsc::ats_historical_bytes(bytes, ok);
  if (!historical.empty() && (historical.data() < bytes.data() ||
                              historical.data() + historical.size() > bytes.data() + bytes.size())) {
    fail(__LINE__);
  }

  // The first byte picks the channel's size: the serial frame's or the HID send's.
  const std::size_t max_payload = bytes[0] & 1 ? 123 : 508;
  auto reader = pcsc::Reader::over(std::make_unique<ScriptedLink>(bytes.subspan(1), max_payload));
  const std::uint8_t select[] = {0x00, 0xA4, 0x04, 0x00, 0x0E, '1', 'P', 'A', 'Y', '.', 'S', 'Y',
                                 'S', '.', 'D', 'D', 'F', '0', '1', 0x00};
  // A caller's buffer that is sometimes too small.
  std::vector<std::uint8_t> out(bytes.size() % 3 == 0 ? 16 : 600);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t slot : {pcsc::kContactSlot, pcsc::kContactlessSlot}) {
      bool present = false;
      reader->presence(slot, &present);
      pcsc::Atr powered;
      reader->power_up(slot, &powered);
      check_atr(powered);
      check_atr(reader->atr(slot));
      std::size_t got = 0;
      const pcsc::Outcome o = reader->transmit(slot, select, out.data(), out.size(), &got);
      check_response(o, got, out.size());
      if (round == 1) reader->power_down(slot);
    }
  }
  return 0;
}
