#include "pcsc/card_answers.h"

#include <algorithm>

namespace orva::pcsc {
namespace {

constexpr std::size_t kReaderTail = 2;
constexpr std::size_t kAtsCountAt = 6;  // after ATQA and UID
constexpr std::size_t kMaxHistorical = 15;

}  // namespace

bool contact_atr(std::span<const std::uint8_t> power_on_answer, Atr& atr) {
  atr.length = 0;
  if (power_on_answer.size() <= kReaderTail) return false;
  const std::size_t n = power_on_answer.size() - kReaderTail;
  if (n > kMaxAtrSize) return false;
  std::copy_n(power_on_answer.begin(), n, atr.bytes.begin());
  atr.length = n;
  return true;
}

std::span<const std::uint8_t> ats_historical_bytes(std::span<const std::uint8_t> ats, bool& ok) {
  ok = false;
  if (ats.empty()) {  // no ATS at all: nothing historical
    ok = true;
    return {};
  }
  const std::size_t tl = ats[0];
  if (tl == 0 || tl > ats.size()) return {};
  if (tl == 1) {  // TL alone: no T0, no interface bytes
    ok = true;
    return {};
  }
  const std::uint8_t t0 = ats[1];
  std::size_t at = 2;
  for (std::uint8_t bit : {0x10, 0x20, 0x40}) {  // TA(1), TB(1), TC(1)
    if (t0 & bit) ++at;
  }
  if (at > tl) return {};
  ok = true;
  return ats.subspan(at, tl - at);
}

bool contactless_atr(std::span<const std::uint8_t> activation_answer, Atr& atr) {
  atr.length = 0;
  if (activation_answer.size() <= kAtsCountAt) return false;
  const std::size_t count = activation_answer[kAtsCountAt];
  if (count > activation_answer.size() - kAtsCountAt - 1) return false;
  bool ok = false;
  auto historical = ats_historical_bytes(activation_answer.subspan(kAtsCountAt + 1, count), ok);
  if (!ok) return false;
  historical = historical.first(std::min(historical.size(), kMaxHistorical));

  std::size_t n = 0;
  atr.bytes[n++] = 0x3B;
  atr.bytes[n++] = static_cast<std::uint8_t>(0x80 | historical.size());  // T0: TD1 follows
  atr.bytes[n++] = 0x80;                                                   // TD1: TD2 follows, T=0
  atr.bytes[n++] = 0x01;                                                   // TD2: T=1
  for (std::uint8_t b : historical) atr.bytes[n++] = b;
  std::uint8_t tck = 0;
  for (std::size_t i = 1; i < n; ++i) tck ^= atr.bytes[i];
  atr.bytes[n++] = tck;
  atr.length = n;
  return true;
}

CopyResult copy_response(std::span<const std::uint8_t> response, std::uint8_t* out, std::size_t capacity,
                         std::size_t* copied) {
  *copied = 0;
  if (response.size() < 2) return CopyResult::kNoStatusWord;
  if (out == nullptr || response.size() > capacity) return CopyResult::kBufferTooSmall;
  std::copy(response.begin(), response.end(), out);
  *copied = response.size();
  return CopyResult::kOk;
}

}  // namespace orva::pcsc
