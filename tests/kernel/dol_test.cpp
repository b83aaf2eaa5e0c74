// Data object lists: what BuildDolData produces from TermInfo (and CardInfo)
// for each element.
#include <cstring>
#include <string>
#include <vector>

#include "common/hex.h"
#include "control/kernel/data_store.h"
#include "control/kernel/dol.h"
#include "control/kernel/kernel_state.h"
#include "tests/kernel/kernel_fixture.h"

namespace orva::control {
namespace {

using Bytes = std::vector<std::uint8_t>;

class DolTest : public test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    std::memcpy(TermInfo.TermCountryCode, "\x01\x56", 2);
    std::memcpy(TermInfo.TermCapab, "\xE0\xE1\xC8", 3);
    std::memcpy(TermInfo.TransCurcyCode, "\x01\x56", 2);
    std::memset(TermInfo.PINData, 0x12, sizeof TermInfo.PINData);
    TermInfo.PINDataLen = 4;  // the whole area is used, whatever length is stored
    std::memcpy(TermInfo.UnpredictNum, "\x11\x22\x33\x44", 4);
  }
};

struct PdolCase {
  const char* dol;
  std::int32_t amount;
  const char* data;
};

TEST_F(DolTest, PdolElementsGetExactlyTheirLength) {
  const PdolCase cases[] = {
      {"9F0206", 1234, "000000001234"},
      {"9F1A03", 0, "000156"},          // numeric, longer: zeros in front
      {"9F3302", 0, "E0E1"},            // binary, shorter: first bytes
      {"9F3306", 0, "E0E1C8000000"},    // binary, longer: zeros behind
      {"5F2A01", 0, "56"},              // numeric, shorter: last bytes
      {"990E", 0, "121212121212121212121212FFFF"},  // compressed numeric: FF behind
      {"9904", 0, "12121212"},
      {"DF0104", 0, "00000000"},        // in no table
      {"9F2608", 0, "0000000000000000"},  // card data is no PDOL source
      {"009F3704", 0, "11223344"},      // padding skipped
      {"FF9F3704FF", 0, "11223344"},
      {"", 0, ""},
      {"9F1A00", 0, ""},
      {"9F37", 0, ""},                  // an element cut off by the end
      {"9F", 0, ""},
      {"9F3704810400", 0, "1122334400000000"},
  };
  for (const PdolCase& c : cases) {
    SCOPED_TRACE(c.dol);
    nECCAmt = c.amount;
    AmountFilled = 0;
    Bytes data{0xEE};
    const int len = BuildDolData(hex::bytes(c.dol), DolKind::kPdol, data);
    EXPECT_EQ(hex::to_hex(data), c.data);
    EXPECT_EQ(len, static_cast<int>(data.size()));
  }
}

TEST_F(DolTest, AmountIsFilledFromTheOperationOnFirstRequest) {
  nECCAmt = 1234;
  Bytes data;
  BuildDolData(hex::bytes("9F0206"), DolKind::kPdol, data);
  EXPECT_EQ(hex::to_hex(data), "000000001234");
  EXPECT_EQ(hex::to_hex(Bytes(TermInfo.AmtAuthBin, TermInfo.AmtAuthBin + 4)), "000004D2");
  EXPECT_EQ(AmountFilled, 1234);

  // Once filled, the stored values are used as they are.
  nECCAmt = 99;
  BuildDolData(hex::bytes("8104"), DolKind::kPdol, data);
  EXPECT_EQ(hex::to_hex(data), "000004D2");

  // A zero amount leaves the mark at 0: the next request writes again.
  AmountFilled = 0;
  nECCAmt = 0;
  BuildDolData(hex::bytes("8104"), DolKind::kPdol, data);
  EXPECT_EQ(hex::to_hex(data), "00000000");
  EXPECT_EQ(AmountFilled, 0);
  nECCAmt = 7;
  BuildDolData(hex::bytes("9F0206"), DolKind::kPdol, data);
  EXPECT_EQ(hex::to_hex(data), "000000000007");

  // A negative amount counts as 0.
  AmountFilled = 0;
  nECCAmt = -5;
  BuildDolData(hex::bytes("81049F0206"), DolKind::kPdol, data);
  EXPECT_EQ(hex::to_hex(data), "00000000000000000000");
  EXPECT_EQ(nECCAmt, 0);
}

TEST_F(DolTest, EcTerminalSupportIsAlwaysSentAsZero) {
  TermInfo.ECTermSupportInd[0] = 0x01;
  Bytes data;
  BuildDolData(hex::bytes("9F7A01"), DolKind::kPdol, data);
  EXPECT_EQ(hex::to_hex(data), "00");
  EXPECT_EQ(TermInfo.ECTermSupportInd[0], 0x00);
}

TEST_F(DolTest, CardListsTakeTerminalThenCardDataAsStored) {
  nECCAmt = 1234;
  TermInfo.ECTermSupportInd[0] = 0x01;
  std::memset(TermInfo.TCHashValue, 0x98, sizeof TermInfo.TCHashValue);
  ASSERT_EQ(StoreRecordObject(0x9F, 0x36, hex::bytes("0042")), 0);
  ASSERT_EQ(StoreRecordObject(0x5A, 0x00, hex::bytes("6228480123456789012F")), 0);
  Bytes data;
  const int len = BuildDolData(hex::bytes("9F02069F7A019F3602980101015A0C9F6301"),
                               DolKind::kCardList, data);
  EXPECT_EQ(hex::to_hex(data),
            "000000000000"                            // 9F02 as stored, no amount fill
            "01"                                      // 9F7A as stored
            "0042"                                    // ATC from the card
            "9898989898989898989898989898989898989898"  // 98: always its 20 bytes
            "00"                                      // 01 01: in no table
            "6228480123456789012FFFFF"                // 5A, compressed numeric
            "00");                                    // 9F63: unknown
  EXPECT_EQ(len, static_cast<int>(data.size()));
  EXPECT_EQ(AmountFilled, 0);
}

TEST_F(DolTest, DataOverTheLimitIsRefused) {
  Bytes data;
  // 255 bytes exactly: accepted.
  EXPECT_EQ(BuildDolData(hex::bytes("DF01FFDF0200"), DolKind::kPdol, data), 255);
  // 256 bytes: refused, nothing produced.
  EXPECT_EQ(BuildDolData(hex::bytes("DF01FFDF0201"), DolKind::kPdol, data), -1);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(BuildDolData(hex::bytes("9F3704"), DolKind::kPdol, data, 3), -1);
  EXPECT_EQ(BuildDolData(hex::bytes("9804"), DolKind::kCardList, data, 19), -1);
}

}  // namespace
}  // namespace orva::control
