// Offline PIN verification through NTVerifyOfflinePinCode, on simulated
// cards that check the PIN block: the answers, the VERIFY command on the
// wire, the PINs refused before anything is sent, and the PIN kept out of
// the log and out of every other answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/hex.h"
#include "control/operations/offline_pin.h"
#include "control/shell/shell_state.h"
#include "platform/clock.h"
#include "sim/card/cpu_card.h"
#include "tests/control/card_queries/query_fixture.h"

namespace orva::test {
namespace {

class OfflinePinTest : public QueryFixture {
 protected:
  std::vector<std::string> verify_commands() {
    std::vector<std::string> out;
    for (auto& a : apdu_texts()) {
      if (a.rfind("00200080", 0) == 0) out.push_back(a);
    }
    return out;
  }
  std::string pin(const char* icflag, const char* value, const char* length) {
    return call("NTVerifyOfflinePinCode", {icflag, "1", "9600", "ext", value, length});
  }
};

TEST(PinBlock, DigitsPackedAfterTheCountWithFPadding) {
  struct Case {
    const char* digits;
    int count;
    const char* block;  // "" when refused
  };
  const Case cases[] = {
      {"1234", 4, "241234FFFFFFFFFF"},
      {"123456", 6, "26123456FFFFFFFF"},
      {"12345", 5, "2512345FFFFFFFFF"},
      {"12345678901234", 14, "2E12345678901234"},
      {"123456789012345", 15, ""},  // no room in the block
      {"123", 3, ""},               // shorter than any PIN
      {"", 0, ""},
      {"12a4", 4, ""},
      {"12 4", 4, ""},
      {"1234", -1, ""},
  };
  for (const auto& c : cases) {
    control::PinBlock block{};
    const bool built = control::build_pin_block(c.digits, c.count, block);
    EXPECT_EQ(built, *c.block != '\0') << c.digits;
    if (built) {
      EXPECT_EQ(hex::to_hex(block), c.block) << c.digits;
    }
  }
}

TEST_F(OfflinePinTest, AnswersByTheCardsStatus) {
  struct Case {
    const char* profile;
    const char* icflag;
    const char* value;
    const char* length;
    const char* answer;
    const char* verify;  // the VERIFY sent, "" for none
  };
  const Case cases[] = {
      {"pboc_debit.json", "1", "123456", "6", "4|1", "002000800826123456FFFFFFFF"},
      {"pboc_debit.json", "1", "123457", "6", "2|1", "002000800826123457FFFFFFFF"},  // 63 C2
      // Only the first PinLenth digits go to the card.
      {"pboc_debit.json", "1", "123456", "4", "2|1", "0020008008241234FFFFFFFFFF"},
      {"offline_pin_last_try.json", "1", "999999", "6", "0|1", "002000800826999999FFFFFFFF"},  // 63 C0
      {"offline_pin_blocked.json", "1", "123456", "6", "0|1", ""},  // counter 00: no VERIFY
      {"no_pin_try_counter.json", "1", "123456", "6", "-50|1", ""},
      {"offline_pin_contactless.json", "3", "123456", "6", "4|2", "002000800826123456FFFFFFFF"},
      // The card refuses a block of 14 digits (6A 80).
      {"pboc_debit.json", "2", "12345678901234", "14", "-32|2", "00200080082E12345678901234"},
      // No power-up for another icflag; the card in the slot is not powered.
      {"pboc_debit.json", "7", "123456", "6", "-107|7", ""},
  };
  for (const auto& c : cases) {
    load(c.profile);
    sim().with_lock([](auto&, sim::IcFrames& ic) { ic.clear_commands(); });
    EXPECT_EQ(pin(c.icflag, c.value, c.length), c.answer) << c.profile << " " << c.value;
    const auto apdus = apdu_texts();
    if (std::string(c.icflag) != "7") {
      EXPECT_NE(std::find(apdus.begin(), apdus.end(), "80CA9F1700"), apdus.end()) << c.profile;
    }
    const std::vector<std::string> expected =
        *c.verify == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.verify};
    EXPECT_EQ(verify_commands(), expected) << c.profile << " " << c.value;
  }
}

TEST_F(OfflinePinTest, TriesRunOutThenNoVerifyIsSent) {
  load("offline_pin_last_try.json");
  EXPECT_EQ(pin("1", "111111", "6"), "0|1") << "63 C0";
  sim().with_lock([](auto&, sim::IcFrames& ic) { ic.clear_commands(); });
  EXPECT_EQ(pin("1", "123456", "6"), "0|1") << "the counter reads 00 now";
  EXPECT_TRUE(verify_commands().empty());
  EXPECT_TRUE(log_.has("DEBUG: LeftVerifyCount=[0]"));

  // A card that answers VERIFY with 69 83 (blocked) although it counted tries.
  load("pboc_debit.json");
  with_reader([](sim::CardReader& r) {
    r.cpu(sim::kContactSlot)->data().script.push_back(
        sim::ScriptStep{hex::bytes("00200080"), std::nullopt, {sim::Response{{}, 0x6983}}});
  });
  EXPECT_EQ(pin("1", "123456", "6"), "-32|1");
  EXPECT_TRUE(log_.has("DEBUG: VerifyPinSW=[6983]"));
  EXPECT_TRUE(log_.has("INFO : [IC_VerifyOfflinePinCode] Ic_PinVerify=[-54]"));
}

// Each status the card may answer VERIFY with: the tries it leaves, or the
// failure (the inner result in the log tells the failures apart).
TEST_F(OfflinePinTest, VerifyStatusesAndWhatTheyAnswer) {
  struct Case {
    std::uint16_t status;
    const char* answer;
    int inner;
  };
  const Case cases[] = {
      {0x9000, "4|1", 4},    {0x63C3, "3|1", 3},    {0x63C2, "2|1", 2},    {0x63C1, "1|1", 1},
      {0x63C0, "0|1", 0},    {0x6983, "-32|1", -54}, {0x6984, "-32|1", -55}, {0x6A81, "-32|1", -56},
  };
  for (const auto& c : cases) {
    load("pboc_debit.json");
    log_.clear();
    with_reader([&](sim::CardReader& r) {
      r.cpu(sim::kContactSlot)->data().script.push_back(
          sim::ScriptStep{hex::bytes("00200080"), std::nullopt, {sim::Response{{}, c.status}}});
    });
    EXPECT_EQ(pin("1", "123456", "6"), c.answer) << std::hex << c.status;
    EXPECT_TRUE(log_.has("INFO : [IC_VerifyOfflinePinCode] Ic_PinVerify=[" + std::to_string(c.inner) + "]"))
        << std::hex << c.status;
  }
}

// A PIN the block cannot hold, shorter than 4 digits (an empty one would
// cost the cardholder a try on a card that counts it as wrong), or with a
// character other than a digit, is refused with -32 before anything reaches
// the reader, with a log line that shows no digit.
TEST_F(OfflinePinTest, UnfitPinsAreRefusedBeforeAnythingIsSent) {
  load("pboc_debit.json");
  struct Case {
    const char* value;
    const char* length;
  };
  const Case cases[] = {
      {"123456789012345", "15"}, {"12a456", "6"}, {"1234", "6"}, {"123456", "-1"}, {"", "200"},
      {"", "0"}, {"123456", "0"}, {"987", "3"}, {"9876", "3"}, {"9", "1"},
  };
  for (const auto& c : cases) {
    log_.clear();
    EXPECT_EQ(pin("1", c.value, c.length), "-32|0") << c.value << " " << c.length;
    EXPECT_EQ(log_.entries(),
              (std::vector<std::string>{"DEBUG: [IC_VerifyOfflinePinCode]=======Start=====",
                                        "DEBUG: [IC_VerifyOfflinePinCode]port[1],baud[9600],icflag[1]",
                                        "DEBUG: [IC_VerifyOfflinePinCode]PIN refused: not 4 to 14 digits"}))
        << c.value << " " << c.length;
  }
  EXPECT_EQ(call("NTVerifyOfflinePinCode", {"1", "17", "9600", "", "12a", "3"}), "-32|0")
      << "the PIN is checked before the port";
  platform::sleep_ms(50);
  EXPECT_TRUE(sim().recorder().to_reader().empty());
  EXPECT_EQ(call("NTVerifyOfflinePinCode", {"1", "17", "9600", "", "1234", "4"}), "-101|0");
  EXPECT_EQ(pin("1", "123456", "6"), "4|1") << "the link was never left open";
}

TEST_F(OfflinePinTest, ThePinStaysOutOfTheLogAndOtherAnswers) {
  load("pboc_debit.json");
  control::shell_state().result_text = "before";
  const std::string answer = call("NTVerifyOfflinePinCode", {"1", "1", "9600", "", "1234567", "6"});
  EXPECT_EQ(answer, "4|1");
  EXPECT_EQ(control::shell_state().result_text, "before") << "an answer text of its own";
  EXPECT_EQ(pin("3", "654321", "6"), "2|1");
  call("NTGetTxDetail", {"1", "A000000333010101", "1", "9600", ""});
  const std::string after = control::shell_state().result_text;

  // The VERIFY dump shows the command with FF in place of the block.
  EXPECT_TRUE(log_.has("DEBUG: Ic_PinVerify send:"));
  EXPECT_TRUE(log_.has("00 20 00 80 08 FF FF FF FF FF FF FF FF "));
  const std::string all = log_.contents();
  const char* secrets[] = {
      "123456", "1234567", "654321", "26123456", "26123456FFFFFFFF", "26 12 34 56", "26 65 43 21",
      "12 34 56", "65 43 21", "26654321", "32 30 30 31", /* none of the framed digits either */
  };
  for (const char* s : secrets) {
    EXPECT_EQ(all.find(s), std::string::npos) << s;
    EXPECT_EQ(after.find(s), std::string::npos) << s;
  }
  EXPECT_GT(all.size(), 1000u) << "the calls did log";
}

}  // namespace
}  // namespace orva::test
