#include "control/kernel/processing_options.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "control/diag/log.h"
#include "control/kernel/card_channel.h"
#include "control/kernel/card_log.h"
#include "control/kernel/conversions.h"
#include "control/kernel/data_store.h"
#include "control/kernel/dol.h"
#include "control/kernel/kernel_state.h"
#include "control/kernel/tlv.h"

namespace orva::control {
namespace {

// GET PROCESSING OPTIONS carries 83 L and the data in a one-byte Lc.
constexpr std::size_t kMaxPdolData = kMaxDolData - 2;

// The AFL bytes into AFLList (count = length / 4); false when the card names
// more entries than the list holds.
bool take_afl(std::span<const std::uint8_t> afl) {
  const std::size_t count = afl.size() / 4;
  if (count > kAflMaxEntries) return false;
  AFLList = AFLListRecord{};
  AFLList.count = static_cast<std::uint8_t>(count);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(AFLList.entries[i], &afl[i * 4], 4);
  return true;
}

int parse_format1(std::span<const std::uint8_t> answer) {
  if (answer.size() < 8) return -12;
  TlvHeader h;
  if (read_header(answer, 0, answer.size(), h) != TlvRead::kOk) return -27;
  if (h.value_end() != answer.size() || h.value_len < 2) return -27;
  store_card_object(0x82, 0x00, answer.subspan(h.value_pos, 2));
  if (!take_afl(answer.subspan(h.value_pos + 2, h.value_len - 2))) return -27;
  return 0;
}

int parse_format2(std::span<const std::uint8_t> answer) {
  TlvHeader t;
  if (read_header(answer, 0, answer.size(), t) != TlvRead::kOk) return -27;
  const std::size_t end = t.value_end();
  std::size_t pos = t.value_pos;
  bool have_aip = false;
  while (pos < end) {
    if (pos >= answer.size()) return -27;
    if (is_padding(answer[pos])) {
      ++pos;
      continue;
    }
    TlvHeader h;
    if (read_header(answer, pos, end, h, LengthForm::kOneByte) != TlvRead::kOk) return -27;
    // AIP, ATC and cryptogram are taken with their standard lengths; the
    // length byte is stepped over unread.
    std::size_t fixed_len = 0;
    if (h.is(0x82)) fixed_len = 2;
    if (h.is(0x9F, 0x36)) fixed_len = 2;
    if (h.is(0x9F, 0x26)) fixed_len = 8;
    if (fixed_len != 0) {
      h.value_len = fixed_len;
    } else if (read_header(answer, pos, end, h) != TlvRead::kOk) {
      return -27;
    }
    if (check_value(h, answer.size(), end) != TlvRead::kOk) return -27;
    const std::span<const std::uint8_t> value = answer.subspan(h.value_pos, h.value_len);

    if (h.is(0x82)) {
      store_card_object(0x82, 0x00, value);
      have_aip = true;
    } else if (h.is(0x94)) {
      if (!take_afl(value)) return -27;
    } else if (h.is(0x9F, 0x36)) {
      store_card_object(0x9F, 0x36, value);
    } else if (h.is(0x9F, 0x26)) {
      store_card_object(0x9F, 0x26, value);
      fill_amounts_from_nECCAmt();
    } else if (h.is(0x9F, 0x4B) || h.is(0x9F, 0x6C) || h.is(0x9F, 0x5D) || h.is(0x57) ||
               h.is(0x9F, 0x10)) {
      store_card_object(h.tag[0], h.tag[1], value);
    } else if (h.is(0x5F, 0x34)) {
      if (h.value_len != 1) return -27;
      store_card_object(0x5F, 0x34, value);
    }
    pos = h.value_end();
  }
  return have_aip ? 0 : -15;
}

}  // namespace

int Emv_PDOLProcess(std::vector<std::uint8_t>& data) {
  const int len = BuildDolData(card_value(0x9F, 0x38), DolKind::kPdol, data, kMaxPdolData);
  return len < 0 ? -27 : 0;
}

int Emv_getPDOL(std::vector<std::uint8_t>& data) {
  data.clear();
  if (card_value(0x9F, 0x38).empty()) return 0;
  return Emv_PDOLProcess(data);
}

int Emv_getGPOResp(std::span<const std::uint8_t> answer) {
  WriteLog('I', "Enter Emv_getGPOResp");
  log_card_answer('I', "Enter Emv_getGPOResp:", answer);
  int result = -34;
  if (!answer.empty() && answer[0] == 0x80) result = parse_format1(answer);
  if (!answer.empty() && answer[0] == 0x77) result = parse_format2(answer);
  if (result != 0) return result;
  if (!card_present(0x82, 0x00) || AFLList.count == 0) return -15;
  store_card_object(0x94, 0x00,
                    std::span<const std::uint8_t>(&AFLList.entries[0][0], AFLList.count * 4u));
  return 0;
}

int GetProcessOption(const ProcessOptionInput& input, int timeout_s) {
  nECCAmt = input.aTradeMoney;

  if (!input.currency_code.empty()) HexToBytes(input.currency_code, TermInfo.TransCurcyCode);
  WriteLog('I', "GetProcessOptionTermInfo.TransReferCurcyCode:[%s]",
           std::string(input.currency_code).c_str());

  IntToBcd(input.amount_other, TermInfo.AmtOtherNum);

  const std::size_t name_len =
      std::min({static_cast<std::size_t>(std::max(input.merchant_name_len, 0)),
                input.merchant_name.size(), sizeof TermInfo.TermShanghu});
  // No name (card information, card number) keeps the one an earlier
  // operation left.
  if (name_len > 0) set_merchant_name(input.merchant_name.substr(0, name_len));
  WriteLog('I', "TermInfo.TermShanghu:[%s]", std::string(input.merchant_name).c_str());

  TermInfo.TransTypeCode[0] = input.trans_type;
  TermInfo.TransType[0] = input.trans_type;
  WriteLog('I', "type=%02X", input.trans_type);
  std::memcpy(TermInfo.TransDate, input.trans_date, sizeof TermInfo.TransDate);
  std::memcpy(TermInfo.TransTime, input.trans_time, sizeof TermInfo.TransTime);

  TermInfo.DF69[0] = 0x01;
  if (TransPath == 1) TermInfo.TermTransQuali[0] = 0x10;

  std::vector<std::uint8_t> pdol_data;
  const int pdol_result = Emv_getPDOL(pdol_data);
  WriteLog('I', "Emv_getPDOL return %d", pdol_result);
  WriteLogHex('I', "getPDOL:", pdol_data.data(), static_cast<int>(pdol_data.size()));
  if (pdol_result != 0) return pdol_result;

  std::vector<std::uint8_t> gpo = {0x80, 0xA8, 0x00, 0x00,
                                   static_cast<std::uint8_t>(pdol_data.size() + 2), 0x83,
                                   static_cast<std::uint8_t>(pdol_data.size())};
  gpo.insert(gpo.end(), pdol_data.begin(), pdol_data.end());
  AFLList = AFLListRecord{};

  std::vector<std::uint8_t> answer;
  if (card_exchange(gpo, answer, timeout_s) != 0) return -2;
  if (card_sw() != 0x9000) return -11;
  const int result = Emv_getGPOResp(answer);
  return result < 0 ? result : 0;
}

}  // namespace orva::control
