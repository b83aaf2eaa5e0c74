// The card data store: tag lookup, the checked store of record objects, the
// direct stores and the transaction reset.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/hex.h"
#include "control/kernel/data_store.h"
#include "control/kernel/kernel_state.h"
#include "tests/kernel/kernel_fixture.h"

namespace orva::control {
namespace {

using test::gbk;
using Bytes = std::vector<std::uint8_t>;

class DataStoreTest : public test::KernelTest {};

bool all_zero(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return std::all_of(b, b + n, [](std::uint8_t x) { return x == 0; });
}

Bytes value_of(std::uint8_t first, std::uint8_t second) {
  const auto v = card_value(first, second);
  return Bytes(v.begin(), v.end());
}

TEST_F(DataStoreTest, TablesHaveTheirRows) {
  EXPECT_EQ(ICCDataTable.size(), 71u);
  EXPECT_EQ(ICCDataTable[0].Tag[0], 0x9F);
  EXPECT_EQ(ICCDataTable[0].Tag[1], 0x26);
  EXPECT_EQ(ICCDataTable[70].Tag[1], 0x6C);
  const auto untagged = std::count_if(TermDataTable.begin(), TermDataTable.end(),
                                      [](const TagRow& r) { return r.Tag[0] == 0 && r.Tag[1] == 0; });
  EXPECT_EQ(untagged, 24);
  // The untagged row just before 9C receives the transaction type.
  const int row_9c = FindTagRow(TermDataTable, 0x9C, 0x00);
  ASSERT_GT(row_9c, 0);
  EXPECT_EQ(term_field(row_9c - 1).data(), TermInfo.TransType);
}

struct FindCase {
  std::uint8_t first, second;
  bool in_card_table;
  const void* field;  // expected value area, nullptr when not found
};

TEST_F(DataStoreTest, FindTagRowMatchesOneAndTwoByteTags) {
  const FindCase cases[] = {
      {0x82, 0x00, true, CardInfo.AIP},
      {0x82, 0x55, true, CardInfo.AIP},  // a one-byte tag ignores the second byte
      {0x9F, 0x26, true, CardInfo.AppCrypt},
      {0x9F, 0x27, true, CardInfo.CryptInfoData},
      {0x5F, 0x34, true, CardInfo.PANSeqNum},
      {0x9F, 0x63, true, nullptr},
      {0x00, 0x00, false, nullptr},  // untagged rows are never found
      {0x9F, 0x02, false, TermInfo.AmtAuthNum},
      {0xDF, 0x69, false, TermInfo.DF69},
      {0xDF, 0x4D, false, nullptr},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.first) << " " << int(c.second));
    const int row = c.in_card_table ? FindTagRow(ICCDataTable, c.first, c.second)
                                    : FindTagRow(TermDataTable, c.first, c.second);
    if (c.field == nullptr) {
      EXPECT_EQ(row, -1);
      continue;
    }
    ASSERT_GE(row, 0);
    const auto area = c.in_card_table ? card_field(row) : term_field(row);
    EXPECT_EQ(static_cast<const void*>(area.data()), c.field);
  }
}

struct StoreCase {
  const char* name;
  Bytes tag;
  std::size_t len;
  int result;
  std::vector<std::u8string> log;  // the store's log entries, in order
};

TEST_F(DataStoreTest, StoreRecordObjectChecksLengthsByRow) {
  const StoreCase cases[] = {
      {"fixed, right length", {0x9F, 0x26}, 8, 0, {}},
      {"fixed, short", {0x9F, 0x26}, 7, -25, {u8"INFO : 长度不等于40"}},
      {"fixed, long", {0x82}, 3, -25, {u8"INFO : 长度不等于40"}},
      {"variable, empty PAN", {0x5A}, 0, 0, {u8"INFO : ICCDataTable[i].Len1:0 ICCDataTable[i].Len2:10"}},
      {"variable, PAN too long",
       {0x5A},
       11,
       -25,
       {u8"INFO : ICCDataTable[i].Len1:0 ICCDataTable[i].Len2:10", u8"INFO : 长度不在1~40内"}},
      {"variable, below minimum",
       {0x5F, 0x20},
       1,
       -25,
       {u8"INFO : ICCDataTable[i].Len1:2 ICCDataTable[i].Len2:26", u8"INFO : 长度不在1~40内"}},
      {"variable, 0 below minimum accepted",
       {0x9F, 0x05},
       0,
       0,
       {u8"INFO : ICCDataTable[i].Len1:1 ICCDataTable[i].Len2:32"}},
      {"variable, at maximum", {0x8C}, 252, 0, {u8"INFO : ICCDataTable[i].Len1:0 ICCDataTable[i].Len2:252"}},
      {"variable, far beyond maximum",
       {0x9F, 0x4A},
       300,
       -25,
       {u8"INFO : ICCDataTable[i].Len1:0 ICCDataTable[i].Len2:128", u8"INFO : 长度不在1~40内"}},
      {"unknown tag ignored", {0x9F, 0x63}, 4, 0, {}},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::reset_kernel_state();
    log_.clear();
    const CardInfoRecord before = CardInfo;
    const Bytes value(c.len, 0x5A);
    const std::uint8_t second = c.tag.size() > 1 ? c.tag[1] : 0;
    EXPECT_EQ(StoreRecordObject(c.tag[0], second, value), c.result);
    std::vector<std::string> expected;
    for (const auto& line : c.log) expected.push_back(gbk(line));
    EXPECT_EQ(log_.entries(), expected);
    const int row = FindTagRow(ICCDataTable, c.tag[0], second);
    if (c.result == 0 && row >= 0) {
      EXPECT_TRUE(card_present(c.tag[0], second));
      EXPECT_EQ(value_of(c.tag[0], second), value);
    } else {
      if (row >= 0) {
        EXPECT_FALSE(card_present(c.tag[0], second));
      }
      EXPECT_EQ(std::memcmp(&before, &CardInfo, sizeof CardInfo), 0);
    }
  }
}

TEST_F(DataStoreTest, RepeatedObjectsFailExceptPanSequenceAndIssuerData) {
  EXPECT_EQ(StoreRecordObject(0x5F, 0x24, hex::bytes("251231")), 0);
  EXPECT_EQ(StoreRecordObject(0x5F, 0x24, hex::bytes("261231")), -26);
  EXPECT_EQ(value_of(0x5F, 0x24), hex::bytes("251231"));

  EXPECT_EQ(StoreRecordObject(0x5F, 0x34, hex::bytes("01")), 0);
  EXPECT_EQ(StoreRecordObject(0x5F, 0x34, hex::bytes("02")), 0);
  EXPECT_EQ(value_of(0x5F, 0x34), hex::bytes("02"));

  EXPECT_EQ(StoreRecordObject(0x9F, 0x10, hex::bytes("0102030405")), 0);
  EXPECT_EQ(StoreRecordObject(0x9F, 0x10, hex::bytes("0A0B")), 0);
  EXPECT_EQ(value_of(0x9F, 0x10), hex::bytes("0A0B"));
  EXPECT_EQ(CardInfo.IssuAppDataLen, 2);
}

TEST_F(DataStoreTest, DirectStoreCutsToTheFieldAndWritesTheLengthByte) {
  const std::uint8_t next_before = CardInfo.AppPreferNameLen;
  EXPECT_EQ(store_card_object(0x50, 0x00, Bytes(20, 'L')), 16);
  EXPECT_EQ(CardInfo.AppLabelLen, 16);
  EXPECT_EQ(value_of(0x50, 0x00), Bytes(16, 'L'));
  EXPECT_EQ(CardInfo.AppPreferNameLen, next_before);  // the next field is untouched
  EXPECT_TRUE(card_present(0x50, 0x00));

  EXPECT_EQ(store_card_object(0x82, 0x00, hex::bytes("7C0011")), 2);
  EXPECT_EQ(value_of(0x82, 0x00), hex::bytes("7C00"));
  EXPECT_EQ(CardInfo.AppLabelLen, 16);

  EXPECT_EQ(store_card_object(0x9F, 0x63, hex::bytes("01")), -1);
}

void dirty_everything() {
  std::memset(&CardInfo, 0xAB, sizeof CardInfo);
  for (TagRow& row : ICCDataTable) row.Exist = 1;
  for (TagRow& row : TermDataTable) row.Exist = 1;
  std::memset(&TermInfo, 0xCD, sizeof TermInfo);
  AFLList.count = 3;
  AFLList.entries[0][0] = 0x08;
  AmountFilled = 500;
  TransPath = 3;
  LoadLogEntry = {1, 0x0C, 10};
  SelectedApp.df_name.seen = true;
}

int g_hook_calls = 0;

TEST_F(DataStoreTest, InitTransDataResetsTheSession) {
  dirty_everything();
  g_hook_calls = 0;
  set_session_reset_hook([] { ++g_hook_calls; });
  InitTransData();
  set_session_reset_hook(nullptr);

  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_TRUE(all_zero(&CardInfo, sizeof CardInfo));
  for (const TagRow& row : ICCDataTable) EXPECT_EQ(row.Exist, 0);
  for (const TagRow& row : TermDataTable) EXPECT_EQ(row.Exist, 0);
  EXPECT_EQ(AFLList.count, 0);
  EXPECT_TRUE(all_zero(&AFLList, sizeof AFLList));
  EXPECT_EQ(AmountFilled, 0);
  EXPECT_EQ(TransPath, 1);
  EXPECT_FALSE(SelectedApp.df_name.seen);
  // The load log entry is left to its own operation.
  EXPECT_EQ(LoadLogEntry.present, 1);
  EXPECT_EQ(LoadLogEntry.sfi, 0x0C);

  // The session's terminal fields.
  EXPECT_TRUE(all_zero(TermInfo.AmtAuthBin, 4));
  EXPECT_TRUE(all_zero(TermInfo.AmtOtherBin, 4));
  EXPECT_EQ(TermInfo.AIDLen, 0);
  EXPECT_TRUE(all_zero(TermInfo.AID, 16));
  EXPECT_TRUE(all_zero(TermInfo.TVR, 5));
  EXPECT_TRUE(all_zero(TermInfo.TSI, 2));
  EXPECT_EQ(TermInfo.IssuAuthDataLen, 0);
  EXPECT_TRUE(all_zero(TermInfo.IssuAuthData, 16));
  EXPECT_EQ(TermInfo.ECTermSupportInd[0], 0);
  EXPECT_EQ(TermInfo.AuthRespCode[0], '0');
  EXPECT_EQ(TermInfo.AuthRespCode[1], '0');
  EXPECT_EQ(TermInfo.CVMResult[0], 0x3F);
  EXPECT_EQ(TermInfo.CVMResult[1], 0xCD);  // the other two bytes keep their values
  EXPECT_EQ(TermInfo.CVMResult[2], 0xCD);
  EXPECT_EQ(TermInfo.POSEntryMode[0], 0x02);
  EXPECT_EQ(Bytes(TermInfo.TermTransQuali, TermInfo.TermTransQuali + 4), hex::bytes("40000000"));
  for (std::uint8_t b : TermInfo.UnpredictNum) EXPECT_NE(b, 0xFF);

  // What one operation leaves for the next.
  EXPECT_EQ(TermInfo.TransCurcyCode[0], 0xCD);
  EXPECT_EQ(TermInfo.TermShanghu[0], 0xCD);
  EXPECT_EQ(TermInfo.AmtAuthNum[0], 0xCD);
  EXPECT_EQ(TermInfo.AmtOtherNum[0], 0xCD);
  EXPECT_EQ(TermInfo.TransDate[0], 0xCD);
  EXPECT_EQ(TermInfo.TermCountryCode[0], 0xCD);
}

TEST_F(DataStoreTest, UnpredictableNumberComesFromTheGeneratorSeededBySeconds) {
  // Retry across a second boundary; two resets in one second agree.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    InitTransData();
    const Bytes first(TermInfo.UnpredictNum, TermInfo.UnpredictNum + 4);
    InitTransData();
    const Bytes second(TermInfo.UnpredictNum, TermInfo.UnpredictNum + 4);
    if (std::time(nullptr) != before) continue;
    EXPECT_EQ(first, second);
    std::srand(static_cast<unsigned>(before));
    Bytes expected;
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<std::uint8_t>(std::rand() % 255));
    EXPECT_EQ(first, expected);
    return;
  }
  FAIL() << "no two resets within one second";
}

}  // namespace
}  // namespace orva::control
