#include "control/operations/transaction_text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "control/diag/log.h"
#include "control/kernel/conversions.h"
#include "control/kernel/data_store.h"
#include "control/kernel/kernel_state.h"

namespace orva::control {
namespace {

constexpr std::size_t kMerchantBytes = sizeof TermInfo.TermShanghu;
// Longest values the second half takes from its fields.
constexpr std::size_t kMaxAmountText = 31;
constexpr std::size_t kAmountDigits = 12;
constexpr std::size_t kCurrencyDigits = 3;
constexpr std::size_t kMaxDateText = 99;
constexpr std::size_t kMaxTypeText = 31;
constexpr std::size_t kMaxMerchantText = 99;
constexpr std::size_t kMaxTimeBytes = 12;

// Leading blanks, an optional sign, digits up to the first other character;
// held at the 32-bit limits.
std::int32_t decimal_of(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 32);
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string_view field_or_empty(std::string_view text, char key, std::size_t max_len) {
  const auto value = transaction_field(text, key);
  return value ? value->substr(0, max_len) : std::string_view{};
}

// The first `out.size()` bytes of a hex value decoded into a zeroed buffer
// of `room` bytes.
template <std::size_t N>
void decode_first(std::string_view hex, std::size_t room, std::uint8_t (&out)[N]) {
  std::array<std::uint8_t, 64> bytes{};
  HexToBytes(hex, std::span(bytes).first(std::min(room, bytes.size() - 1)));
  std::memcpy(out, bytes.data(), N);
}

void log_field(const char* title, std::span<const std::uint8_t> bytes) {
  WriteLogHex('I', title, bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

std::optional<std::string_view> transaction_field(std::string_view text, char key) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view length_text = text.substr(at + 1, 3);
  const std::int32_t declared = decimal_of(length_text);
  const std::size_t length =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(declared, 0)), kMaxFieldValue);
  return text.substr(at + 1 + length_text.size()).substr(0, length);
}

ProcessOptionInput ArqcTransaction::input() const {
  ProcessOptionInput in;
  in.amount_other = amount_other;
  in.aTradeMoney = aTradeMoney;
  in.trans_type = type;
  std::memcpy(in.trans_date, date, sizeof date);
  std::memcpy(in.trans_time, time, sizeof time);
  in.merchant_name = merchant;
  in.currency_code = currency;
  in.merchant_name_len = static_cast<int>(merchant.size());
  return in;
}

ArqcTransaction parse_arqc_transaction(std::string_view text) {
  ArqcTransaction t;
  if (const auto p = transaction_field(text, 'P')) t.amount_other = decimal_of(*p);
  if (const auto q = transaction_field(text, 'Q')) t.aTradeMoney = decimal_of(*q);
  if (const auto r = transaction_field(text, 'R')) {
    t.currency.assign(1, '0');
    t.currency += r->substr(0, kCurrencyDigits);
  }
  if (const auto s = transaction_field(text, 'S')) {
    decode_first(s->substr(std::min<std::size_t>(2, s->size())), 63, t.date);
  }
  if (const auto type = transaction_field(text, 'T')) {
    std::uint8_t first[1] = {};
    decode_first(*type, 63, first);
    t.type = first[0];
  }
  if (const auto u = transaction_field(text, 'U')) decode_first(*u, kMaxTimeBytes, t.time);
  if (const auto v = transaction_field(text, 'V')) t.merchant = std::string(v->substr(0, kMerchantBytes));
  return t;
}

void write_script_transaction(std::string_view text) {
  const std::string_view p = field_or_empty(text, 'P', kMaxAmountText).substr(0, kAmountDigits);
  HexToBytes(p, TermInfo.AmtAuthNum);
  log_field("TermInfo.AmtAuthNum", TermInfo.AmtAuthNum);

  const std::string_view q = field_or_empty(text, 'Q', kMaxAmountText).substr(0, kAmountDigits);
  HexToBytes(q, TermInfo.AmtOtherNum);
  log_field("TermInfo.AmtOtherNum", TermInfo.AmtOtherNum);

  std::string currency(1, '0');
  currency += field_or_empty(text, 'R', kCurrencyDigits);
  HexToBytes(currency, TermInfo.TransCurcyCode);
  log_field("TermInfo.TransCurcyCode", TermInfo.TransCurcyCode);
  TermInfo.TermCountryCode[0] = 0x01;
  TermInfo.TermCountryCode[1] = 0x56;

  const std::string_view date = field_or_empty(text, 'S', kMaxDateText);
  HexToBytes(date.substr(std::min<std::size_t>(2, date.size())), TermInfo.TransDate);
  log_field("TermInfo.TransDate", TermInfo.TransDate);

  std::uint8_t type[1] = {};
  decode_first(field_or_empty(text, 'T', kMaxTypeText), 16, type);
  TermInfo.TransType[0] = type[0];
  WriteLog('I', "TermInfo.TransType[%02X]", TermInfo.TransType[0]);

  decode_first(field_or_empty(text, 'U', kMaxFieldValue), kMaxTimeBytes, TermInfo.TransTime);
  log_field("TermInfo.TransTime", TermInfo.TransTime);

  if (const auto v = transaction_field(text, 'V')) {
    const std::string_view name = v->substr(0, kMaxMerchantText).substr(0, kMerchantBytes);
    if (!name.empty()) set_merchant_name(name);
  }
  const auto* name = reinterpret_cast<const char*>(TermInfo.TermShanghu);
  WriteLog('I', "TermInfo.TermShanghu=[%s]", std::string(name, strnlen(name, kMerchantBytes)).c_str());
}

}  // namespace orva::control
