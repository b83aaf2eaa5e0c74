#include "control/kernel/data_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/gbk.h"
#include "control/diag/log.h"

namespace orva::control {
namespace {

bool two_byte_tag(std::uint8_t first) { return (first & 0x1F) == 0x1F; }

std::uint8_t* card_area(const TagRow& row) {
  return reinterpret_cast<std::uint8_t*>(&CardInfo) + row.Offset;
}

std::uint8_t* term_area(const TagRow& row) {
  return reinterpret_cast<std::uint8_t*>(&TermInfo) + row.Offset;
}

}  // namespace

int FindTagRow(std::span<const TagRow> table, std::uint8_t first, std::uint8_t second) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    const TagRow& row = table[i];
    if (row.Tag[0] == 0x00 && row.Tag[1] == 0x00) continue;
    if (row.Tag[0] != first) continue;
    if (two_byte_tag(first) && row.Tag[1] != second) continue;
    return static_cast<int>(i);
  }
  return -1;
}

int StoreRecordObject(std::uint8_t first, std::uint8_t second,
                      std::span<const std::uint8_t> value) {
  const int i = FindTagRow(ICCDataTable, first, second);
  if (i < 0) return 0;
  TagRow& row = ICCDataTable[i];
  const bool may_repeat = (row.Tag[0] == 0x5F && row.Tag[1] == 0x34) ||
                          (row.Tag[0] == 0x9F && row.Tag[1] == 0x10);
  if (row.Exist == 1 && !may_repeat) return -26;

  const std::size_t len = value.size();
  if (row.fixed()) {
    if (len != row.Len2) {
      static const std::string kNotEqual = gbk::from_utf8("长度不等于40");
      WriteLog('I', "%s", kNotEqual.c_str());
      return -25;
    }
  } else {
    WriteLog('I', "ICCDataTable[i].Len1:%d ICCDataTable[i].Len2:%d", row.Len1, row.Len2);
    if (len != 0 && (len < row.Len1 || len > row.Len2)) {
      static const std::string kOutOfRange = gbk::from_utf8("长度不在1~40内");
      WriteLog('I', "%s", kOutOfRange.c_str());
      return -25;
    }
  }
  std::uint8_t* area = card_area(row);
  if (len > 0) std::memcpy(area, value.data(), len);
  if (!row.fixed()) area[-1] = static_cast<std::uint8_t>(len);
  row.Exist = 1;
  return 0;
}

int store_card_object(std::uint8_t first, std::uint8_t second,
                      std::span<const std::uint8_t> value) {
  const int i = FindTagRow(ICCDataTable, first, second);
  if (i < 0) return -1;
  TagRow& row = ICCDataTable[i];
  const std::size_t len = std::min<std::size_t>(value.size(), row.Len2);
  std::uint8_t* area = card_area(row);
  if (len > 0) std::memcpy(area, value.data(), len);
  if (!row.fixed()) area[-1] = static_cast<std::uint8_t>(len);
  row.Exist = 1;
  return static_cast<int>(len);
}

std::span<const std::uint8_t> card_value(std::uint8_t first, std::uint8_t second) {
  const int i = FindTagRow(ICCDataTable, first, second);
  if (i < 0) return {};
  const TagRow& row = ICCDataTable[i];
  const std::uint8_t* area = card_area(row);
  const std::size_t len = row.fixed() ? row.Len2 : std::min(area[-1], row.Len2);
  return {area, len};
}

bool card_present(std::uint8_t first, std::uint8_t second) {
  const int i = FindTagRow(ICCDataTable, first, second);
  return i >= 0 && ICCDataTable[i].Exist == 1;
}

std::span<std::uint8_t> card_field(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= kICCDataRows) return {};
  return {card_area(ICCDataTable[row]), ICCDataTable[row].Len2};
}

std::span<std::uint8_t> term_field(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= kTermDataRows) return {};
  return {term_area(TermDataTable[row]), TermDataTable[row].Len2};
}

std::span<std::uint8_t> term_value(std::uint8_t first, std::uint8_t second) {
  return term_field(FindTagRow(TermDataTable, first, second));
}

void set_merchant_name(std::string_view name) {
  std::uint8_t* field = TermInfo.TermShanghu;
  std::memset(field, 0, sizeof TermInfo.TermShanghu);
  std::memcpy(field, name.data(), std::min(name.size(), sizeof TermInfo.TermShanghu));
}

void set_session_reset_hook(void (*hook)()) { SessionResetHook = hook; }

void InitTransData() {
  if (SessionResetHook != nullptr) SessionResetHook();
  SelectedApp = SelectedAppRecord{};
  IssuerScriptStore = IssuerScriptStoreRecord{};
  CardInfo = CardInfoRecord{};

  std::memset(TermInfo.AmtAuthBin, 0, sizeof TermInfo.AmtAuthBin);
  std::memset(TermInfo.AmtOtherBin, 0, sizeof TermInfo.AmtOtherBin);
  TermInfo.AIDLen = 0;
  std::memset(TermInfo.AID, 0, sizeof TermInfo.AID);
  std::memset(TermInfo.TVR, 0, sizeof TermInfo.TVR);
  std::memset(TermInfo.TSI, 0, sizeof TermInfo.TSI);
  TermInfo.IssuAuthDataLen = 0;
  std::memset(TermInfo.IssuAuthData, 0, sizeof TermInfo.IssuAuthData);
  TermInfo.ECTermSupportInd[0] = 0x00;
  TermInfo.AuthRespCode[0] = '0';
  TermInfo.AuthRespCode[1] = '0';
  TermInfo.CVMResult[0] = 0x3F;
  TermInfo.POSEntryMode[0] = 0x02;

  AmountFilled = 0;

  // Two resets within the same second give the same number.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  for (std::uint8_t& byte : TermInfo.UnpredictNum) {
    byte = static_cast<std::uint8_t>(std::rand() % 255);
  }

  const std::uint8_t kQualifiers[4] = {0x40, 0x00, 0x00, 0x00};
  std::memcpy(TermInfo.TermTransQuali, kQualifiers, sizeof kQualifiers);
  TransPath = 1;

  ICCDataTable = kICCDataTemplate;
  TermDataTable = kTermDataTemplate;
  AFLList = AFLListRecord{};
}

}  // namespace orva::control
