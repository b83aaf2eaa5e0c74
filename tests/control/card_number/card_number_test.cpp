// IC_GetCardNumber against the simulated reader over a PTY: the read order
// and its bytes on the wire, both chip reads, the stripe reads, the busy
// flag and the abort during a wait, the results and the log.
#include "control/operations/card_number.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "control/link/ic_commands.h"
#include "control/link/link_state.h"
#include "common/hex.h"
#include "platform/clock.h"
#include "tests/control/card_number/card_number_fixture.h"
#include "tests/support/slack.h"

namespace orva::control {
namespace {

using test::control_pump;
using test::kSelectIc;
using test::kSelectStripe;
using test::PumpedAction;
using test::sanitized_extra_ms;
using Lines = std::vector<std::string>;

const std::string kDebitAtr = "3B6C00004F5256412050424F43203230";
const std::string kShortCardAtr = "3B680000434F4E5441435431";
const std::string kTappedCardAtr = "000411223344050578807002";

// Frames as wire() shows them.
const std::string kActivate = "<32240005>";
const std::string kPowerOnContact = "<3222000100>";
const std::string kPowerOff = "<322300>";
const std::string kHalt = "<32250005>";
std::string apdu(const std::string& hex, bool contactless = false) {
  return std::string("<3226") + (contactless ? "FF" : "00") + hex + ">";
}
const std::string kSelectDebit = "00A4040008A000000333010101";
const std::string kReadRecord1Sfi2 = "00B2011400";

class CardNumberTest : public test::CardNumberFixture {
 protected:
  int read(ChipRead variant, std::string_view request, int waittime = 5, std::string_view port = "1") {
    return IC_GetCardNumber(variant, request, port, waittime, card_, atr_);
  }
  // Log lines of the operation and its chip reads.
  Lines operation_lines() const {
    Lines out;
    for (const auto& e : log_.entries()) {
      if (e.find("IC_GetCardNumber") != std::string::npos || e.find("Read_12") != std::string::npos ||
          e.find("Read_zhxx") != std::string::npos || e.find("Read_myzhxx") != std::string::npos) {
        out.push_back(e);
      }
    }
    return out;
  }
  // PANs, track data and the holder's name (of a track 1 or of a chip)
  // never reach the log.
  void expect_no_secrets() const {
    const std::string all = log_.contents();
    for (const char* secret : {"6228480123456789012", "622202123456789", "6222021234567890",
                               "6222029876543210", "25121010000012300000", "1561560000000000000003",
                               "ZHANG"}) {
      EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in the log";
    }
  }

  std::string card_ = "old";
  std::string atr_ = "old";
};

TEST_F(CardNumberTest, ShortReadOfAContactCard) {
  load("card_number.json");
  present("insert@0");
  EXPECT_EQ(read(ChipRead::kShort, "1"), 0);
  EXPECT_EQ(card_, "1A015622202123456789J003001") << "15 digits once the padding F is gone";
  EXPECT_EQ(atr_, kShortCardAtr);
  const std::string expected = std::string(kSelectIc) + " " + kPowerOnContact + " " + apdu(kSelectDebit) +
                               " " + apdu(kReadRecord1Sfi2) + " " + kPowerOff + " " + kSelectStripe;
  EXPECT_EQ(wire_once(expected), expected);
  EXPECT_EQ(m_hCom, -1);
  EXPECT_FALSE(card_number_read_running());
  EXPECT_EQ(operation_lines(),
            (Lines{"DEBUG: [IC_GetCardNumber]=======Start=====",
                   "DEBUG: [IC_GetCardNumber]taglist[1],port[1],waittime[5]",
                   "DEBUG: [IC_GetCardNumber]port[1],baud[9600]",
                   "DEBUG: [IC_GetCardNumber]readflag[1],ICtag[ABCDEFGHIJKLMNOPQRSTUV],ICAid[A000000333]",
                   "DEBUG: [IC_GetCardNumber]1", "INFO : [Read_12]PBOC20_TAVO_PowerUp: resu=[0]",
                   "INFO : [Read_12]lf_MutilSelectADF_JL: resu=[0]", "DEBUG: ---Read_zhxx START ---",
                   "DEBUG: Read_myzhxx send:", "DEBUG: Read_myzhxx return:[A015622202*****6789J003001]",
                   "DEBUG: ---Read_myzhxx END ---",
                   "DEBUG: [IC_GetCardNumber]cardBuff[1A015622202*****6789J003001]",
                   "DEBUG: [IC_GetCardNumber]=======end====="}));
  EXPECT_FALSE(log_.has("INFO : **********************1.0.0.2***************************"))
      << "the banner belongs to the full read";
  expect_no_secrets();
}

TEST_F(CardNumberTest, ShortReadOfATappedCardAndOfARecordWithoutItems) {
  load("card_number.json");
  present("tap@0");
  EXPECT_EQ(read(ChipRead::kShort, "2"), 0);
  EXPECT_EQ(card_, "2A0166222029876543210J003002");
  EXPECT_EQ(wire_once(""), std::string(kSelectIc) + " " + kActivate + " " + apdu(kSelectDebit, true) + " " +
                               apdu(kReadRecord1Sfi2, true) + " " + kHalt + " " + kSelectStripe);

  // A record without PAN and sequence number gives empty items.
  load("card_number.json");
  with_application("A000000333010101", [](sim::CardFile& app) {
    app.records[2][1] = sim::Record{hex::bytes("70 05 9F 08 02 00 30"), 0x9000};
  });
  present("insert@0");
  EXPECT_EQ(read(ChipRead::kShort, "1"), 0);
  EXPECT_EQ(card_, "1A000J000");
}

TEST_F(CardNumberTest, FullReadOfTheContactChipOnly) {
  load("pboc_debit.json");
  present("insert@0,tap@0,swipe@0");
  EXPECT_EQ(read(ChipRead::kFull, "1|AB"), 0);
  EXPECT_EQ(card_, "1A0196228480123456789012B009ZHANG/SAN");
  EXPECT_EQ(atr_, kDebitAtr);
  const std::string w = wire_once("");
  EXPECT_EQ(w.rfind(std::string(kSelectIc) + " " + kPowerOnContact + " " + apdu(kSelectDebit), 0), 0u) << w;
  EXPECT_EQ(w.find(kActivate), std::string::npos) << "the field is not tried: " << w;
  EXPECT_EQ(w.find("3226FF"), std::string::npos) << w;
  EXPECT_EQ(w.find("1B465D"), std::string::npos) << "the stripe is not read: " << w;
  EXPECT_EQ(w.substr(w.size() - kPowerOff.size() - 7), kPowerOff + " " + kSelectStripe);
  EXPECT_TRUE(log_.has("INFO : **********************1.0.0.2***************************") ||
              log_.has("INFO : **********************1.9.9.9***************************"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetCardNumber]readflag[1],ICtag[AB],ICAid[A000000333]"));
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetCardNumber]cardBuff[1A019622848*********9012B009*********]"));
  // Also written during the card-number read, masked.
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]CardHolderName [*********]"));
  EXPECT_TRUE(log_.has("INFO : [IC_GetInfo]CardHolderNameExt [*********]"));
  expect_no_secrets();
}

// An empty request tries the field, the slot, then all three tracks; with
// nothing presented every source fails.
TEST_F(CardNumberTest, EmptyRequestTriesContactlessContactThenStripe) {
  load("pboc_debit.json");
  present("none");
  long long ms = 0;
  int rc = 0;
  ms = test::elapsed_ms([&] { rc = read(ChipRead::kFull, "", 1); });
  EXPECT_EQ(rc, -9);
  EXPECT_GE(ms, 1000) << "the swipe is waited for";
  EXPECT_LT(ms, 2500);
  const std::string expected = std::string(kSelectIc) + " " + kActivate + " " + kSelectIc + " " +
                               kPowerOnContact + " " + kSelectStripe + " 1B465D 1B6A 1B30 " + kSelectStripe;
  EXPECT_EQ(wire_once(expected), expected);
  EXPECT_EQ(card_, "old") << "written only on success";
  EXPECT_EQ(atr_, "old") << "no chip answered";
  EXPECT_EQ(m_hCom, -1);
  const Lines lines = operation_lines();
  EXPECT_EQ(Lines(lines.begin() + 3, lines.end()),
            (Lines{"DEBUG: [IC_GetCardNumber]readflag[210],ICtag[ABCDEFGHIJKLMNOPQRSTUV],ICAid[A000000333]",
                   "DEBUG: [IC_GetCardNumber]2", "INFO : [Read_12]PBOC20_TAVO_PowerUp: resu=[-9]",
                   "DEBUG: [IC_GetCardNumber]1", "INFO : [Read_12]PBOC20_TAVO_PowerUp: resu=[-9]",
                   "DEBUG: [IC_GetCardNumber]0"}));
  EXPECT_TRUE(log_.has("DEBUG: [ReadMagCard]iRet=-3"));
}

TEST_F(CardNumberTest, SwipeAfterTwoSecondsWhileTheChipsAreTried) {
  load("pboc_debit.json");
  present("swipe@2000");
  int rc = 0;
  const long long ms = test::elapsed_ms([&] { rc = read(ChipRead::kFull, ""); });
  EXPECT_EQ(rc, 0);
  EXPECT_GE(ms, 1900);
  EXPECT_LT(ms, 3000 + sanitized_extra_ms(1500)) << "the swipe, not the 5 s stripe time-out, ended it";
  EXPECT_EQ(card_, "0B037" + kTrack2 + "C072" + kTrack3 + "D051" + kTrack1);
  EXPECT_EQ(atr_, "old");
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetCardNumber]cardBuff[0B037622202******7890=********************C072996222********7890=****************************************=************D051B622202******7890^*********^" +
                       std::string(23, '*') + "]"));
  expect_no_secrets();
}

// A chip that fails is passed over; the first source with data answers.
TEST_F(CardNumberTest, TheFirstSourceWithDataAnswers) {
  load("card_number.json");
  present("insert@0,tap@0");
  // The contact card lacks the expiry date that the full answer needs.
  EXPECT_EQ(read(ChipRead::kFull, "12|AIJ"), 0);
  EXPECT_EQ(card_, "2A0166222029876543210I006271231J003002");
  EXPECT_EQ(atr_, kTappedCardAtr) << "the ATR of the last chip that answered";
  EXPECT_TRUE(log_.has("INFO : [Read_12][ReadIc_data_JL]error [-21]"));
  const std::string w = wire_once("");
  EXPECT_LT(w.find(kPowerOnContact), w.find(kActivate)) << w;
}

TEST_F(CardNumberTest, OrderFortyReadsTracksTwoAndThreeFirst) {
  load("pboc_debit.json");
  present("swipe@300");
  EXPECT_EQ(read(ChipRead::kFull, "40"), 0);
  EXPECT_EQ(card_, "0B037" + kTrack2 + "C072" + kTrack3 + "D000");
  const std::string expected = std::string(kSelectStripe) + " 1B4C 1B4E 1B4234 1B425D 1B6A " + kSelectStripe;
  EXPECT_EQ(wire_once(expected), expected);
}

TEST_F(CardNumberTest, OrderFortyReadsAllTracksWhenTheTwoTrackReadFails) {
  load("pboc_debit.json");
  present("swipe@1500");
  int rc = 0;
  const long long ms = test::elapsed_ms([&] { rc = read(ChipRead::kFull, "40", 1); });
  EXPECT_EQ(rc, 0);
  EXPECT_GE(ms, 1400);
  EXPECT_EQ(card_, "0B037" + kTrack2 + "C072" + kTrack3 + "D051" + kTrack1);
  const std::string expected = std::string(kSelectStripe) + " 1B4C 1B4E 1B4234 1B425D 1B30 " + kSelectStripe +
                               " 1B465D 1B6A " + kSelectStripe;
  EXPECT_EQ(wire_once(expected), expected);
  const Lines lines = operation_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DEBUG: [IC_GetCardNumber]4"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DEBUG: [IC_GetCardNumber]0"), 1);
}

TEST_F(CardNumberTest, ResultsWithoutCardData) {
  load("pboc_debit.json");
  present("insert@0");
  struct Case {
    const char* request;
    const char* port;
    int result;
    const char* wire;
  };
  const Case cases[] = {
      // Characters that name no source: nothing is tried.
      {"9x", "1", -9, kSelectStripe},
      {"17", "17", -101, ""},
      {"1", "4", -102, ""},
  };
  unplug(4);
  for (const auto& c : cases) {
    clear_traffic();
    EXPECT_EQ(read(ChipRead::kFull, c.request, 1, c.port), c.result) << c.request;
    EXPECT_EQ(wire_once(c.wire), c.wire) << c.request;
    EXPECT_EQ(card_, "old");
    EXPECT_FALSE(card_number_read_running());
  }
  EXPECT_TRUE(log_.has("DEBUG: [PBOC20_TAVO_OpenCOM]iCom=17"));
}

// The abort during the swipe wait ends the read with 1 at once; with a wait
// of 0 nothing else ends it.
TEST_F(CardNumberTest, AbortDuringTheSwipeWait) {
  load("pboc_debit.json");
  present("none");
  const auto stripe_armed = [this] { return with_stripe([](sim::StripeModule& s) { return s.armed(); }); };
  const auto abort = [] { PBOC20_TAVO_Break(1, 9600); };
  int rc = 0;
  long long ms = 0;
  std::uint64_t aborted_at = 0;
  {
    PumpedAction page(control_pump(), stripe_armed, abort, 300);
    ms = test::elapsed_ms([&] { rc = read(ChipRead::kFull, "", 0); });
    aborted_at = page.started_us() / 1000;
  }
  EXPECT_EQ(rc, 1);
  EXPECT_GE(ms, 300) << "a wait of 0 has no end but the abort";
  ASSERT_NE(aborted_at, 0u);
  EXPECT_LT(platform::monotonic_ms() - aborted_at, 300u) << "ended within a pass of the abort";
  EXPECT_FALSE(cancelFlg);
  EXPECT_FALSE(card_number_read_running());
  EXPECT_EQ(m_hCom, -1);
  EXPECT_EQ(card_, "old");
  const std::string w = wire_once("");
  EXPECT_TRUE(w.ends_with("1B465D 1B6A 1B30 1B2542 1B2541")) << "the Break closed the link: " << w;
  EXPECT_TRUE(log_.has("DEBUG: [ReadMagCard]iRet=11"));

  // Order 40: the abort of the two-track read ends the whole read; the
  // three-track read is not started on the closed link.
  clear_traffic();
  {
    PumpedAction page(control_pump(), stripe_armed, abort, 200);
    rc = read(ChipRead::kShort, "40", 0);
    aborted_at = page.started_us() / 1000;
  }
  EXPECT_EQ(rc, 1);
  ASSERT_NE(aborted_at, 0u);
  EXPECT_LT(platform::monotonic_ms() - aborted_at, 300u);
  const std::string expected = std::string(kSelectStripe) + " 1B4C 1B4E 1B4234 1B425D 1B30 1B2542 1B2541";
  EXPECT_EQ(wire_once(expected), expected);
}

// The abort during a chip read ends the whole read with 1.
TEST_F(CardNumberTest, AbortDuringAChipRead) {
  load("pboc_debit.json");
  present("insert@0");
  sim().with_lock([](auto&, sim::IcFrames& ic) { ic.set_fault(sim::AnswerFault{.silent = true}); });
  int rc = 0;
  std::uint64_t aborted_at = 0;
  {
    PumpedAction page(control_pump(), [this] { return !ic_commands().empty(); }, [] { PBOC20_TAVO_Break(1, 9600); },
                      100);
    rc = read(ChipRead::kFull, "10", 5);
    aborted_at = page.started_us() / 1000;
  }
  EXPECT_EQ(rc, 1);
  ASSERT_NE(aborted_at, 0u);
  EXPECT_LT(platform::monotonic_ms() - aborted_at, 500u) << "the stripe is not tried after the abort";
  EXPECT_FALSE(cancelFlg);
  EXPECT_EQ(wire_once("").find("1B465D"), std::string::npos);
}

// A second read that arrives while the first waits for the swipe answers 1
// at once, sends nothing and leaves the first one alone.
TEST_F(CardNumberTest, SecondReadDuringTheWaitIsBusy) {
  load("pboc_debit.json");
  present("none");
  int second = 0;
  long long second_ms = -1;
  std::size_t bytes_before = 0, bytes_after = 0;
  std::string second_card = "untouched";
  std::string second_atr = "untouched";
  int rc = 0;
  {
    PumpedAction page(
        control_pump(), [this] { return with_stripe([](sim::StripeModule& s) { return s.armed(); }); },
        [&] {
          bytes_before = sim().recorder().to_reader().size();
          second_ms = test::elapsed_ms([&] {
            second = IC_GetCardNumber(ChipRead::kShort, "1", "1", 5, second_card, second_atr);
          });
          bytes_after = sim().recorder().to_reader().size();
          // Then the customer swipes.
          with_stripe([this](sim::StripeModule& s) { s.swipe_after(sim(), 200); });
        },
        100);
    rc = read(ChipRead::kFull, "", 5);
  }
  EXPECT_EQ(second, 1);
  EXPECT_LT(second_ms, 50);
  EXPECT_EQ(bytes_after, bytes_before) << "the busy read sends nothing";
  EXPECT_EQ(second_card, "untouched");
  EXPECT_EQ(second_atr, "untouched");
  EXPECT_EQ(rc, 0) << "the first read still completes";
  EXPECT_EQ(card_, "0B037" + kTrack2 + "C072" + kTrack3 + "D051" + kTrack1);
  EXPECT_FALSE(card_number_read_running());
  // One start line: the busy call logs nothing.
  const Lines lines = operation_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "DEBUG: [IC_GetCardNumber]=======Start====="), 1);
}

}  // namespace
}  // namespace orva::control
