// The card-number and stripe methods through orva-ctl, as a teller page uses
// them: the child process runs the control against the test's simulated
// reader (port 1 through ORVA_COM1), and a presentation script plays what
// the customer presents and when. Lines that reach "orva-ctl -" while a call
// waits run from inside that wait, as a page's handlers do.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/control/card_number/card_number_fixture.h"
#include "tests/support/when_ready.h"
#include "tests/tools/orva_ctl_runner.h"

namespace orva::test {
namespace {

class OrvaCtlCardNumberTest : public CardNumberFixture {
 protected:
  ProgramRun run(const std::string& command_line) { return runner().run(command_line); }
  std::string script(const std::string& lines) { return runner().script(lines); }
  std::unique_ptr<FedRun> start(const std::string& command_line) { return runner().start(command_line); }
  // The last bytes sent are the stripe's read command: the call waits for
  // the swipe.
  bool waits_for_the_swipe() {
    return hex_of(sim().recorder().to_reader()).ends_with("1B465D1B6A");
  }
  // Occurrences of a word in the wire text.
  static int count(const std::string& wire, const std::string& word) {
    int n = 0;
    for (auto at = wire.find(word); at != std::string::npos; at = wire.find(word, at + 1)) ++n;
    return n;
  }

 private:
  OrvaCtlRunner runner() const { return OrvaCtlRunner(log_.directory()); }
};

TEST_F(OrvaCtlCardNumberTest, ShortAndFullChipReads) {
  load("card_number.json");
  present("insert@0");
  ProgramRun r = run("\"$ORVA_CTL\" - <'" + script("NtGGetCardNumber 1 1 \"\" 5\n"
                                                    "get sCardNumber\n"
                                                    "get NBAtrNumber\n") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n1A015622202123456789J003001\n3B680000434F4E5441435431\n");

  load("pboc_debit.json");
  present("insert@0,tap@0,swipe@0");
  clear_traffic();
  r = run("\"$ORVA_CTL\" - <'" + script("NtGetCardNumber '1|AB' 1 \"\" 5\n"
                                         "get sCardNumber\n") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n1A0196228480123456789012B009ZHANG/SAN\n");
  const std::string w = wire_once("");
  EXPECT_EQ(count(w, "<32240005>"), 0) << "only the contact chip: " << w;
  EXPECT_EQ(count(w, "1B465D"), 0) << w;
}

TEST_F(OrvaCtlCardNumberTest, EmptyRequestTriesContactlessContactThenStripe) {
  load("pboc_debit.json");
  present("swipe@1500");
  const ProgramRun r = run("\"$ORVA_CTL\" - <'" + script("NtGetCardNumber \"\" 1 \"\" 5\n"
                                                          "get sCardNumber\n") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n0B037" + kTrack2 + "C072" + kTrack3 + "D051" + kTrack1 + "\n");
  const std::string expected = std::string(kSelectIc) + " <32240005> " + kSelectIc + " <3222000100> " +
                               kSelectStripe + " 1B465D 1B6A " + kSelectStripe;
  EXPECT_EQ(wire_once(expected), expected);
}

// A second card-number call that the page makes while the first waits for
// the swipe answers 1 at once (its answer line comes first); the first one
// still gets the swipe.
TEST_F(OrvaCtlCardNumberTest, BusyWhileTheFirstCallWaitsForTheSwipe) {
  load("pboc_debit.json");
  present("swipe@1800");
  const auto ctl = start("\"$ORVA_CTL\" -");
  ctl->feed("NtGetCardNumber \"\" 1 \"\" 5\n");
  EXPECT_TRUE(wait_until([&] { return waits_for_the_swipe(); }, 10000));
  ctl->feed("NtGGetCardNumber 1 1 \"\" 5\nget sCardNumber\n");
  // The busy answer, the property, then the first call's answer.
  EXPECT_TRUE(wait_until([&] { return ctl->output_lines() >= 3; }, 10000));
  ctl->feed("get sCardNumber\n");
  const ProgramRun r = ctl->finish();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string number = "0B037" + kTrack2 + "C072" + kTrack3 + "D051" + kTrack1;
  EXPECT_EQ(r.out, "1\n\n0\n" + number + "\n")
      << "busy, the property untouched during the wait, then the first call and its number";
  const std::string w = wire_once("");
  EXPECT_EQ(count(w, "1B465D"), 1) << "the busy call sent nothing: " << w;
  EXPECT_EQ(count(w, "<3222000100>"), 1) << w;
  EXPECT_TRUE(log_.has("DEBUG: [IC_GetCardNumber]cardBuff[0B037622202******7890=********************C072"
                       "996222********7890=****************************************=************D051"
                       "B622202******7890^*********^" + std::string(23, '*') + "]"));
  const std::string all = log_.contents();
  EXPECT_EQ(all.find(kTrack2), std::string::npos) << "no track text in the log";
  EXPECT_EQ(all.find("6222021234567890"), std::string::npos) << "no full PAN in the log";
}

// The page aborts a read that waits for a swipe without a time-out: the read
// ends with 1 and the number of the last read stays.
TEST_F(OrvaCtlCardNumberTest, AbortDuringTheSwipeWait) {
  load("card_number.json");
  present("tap@0");
  ProgramRun r;
  const long long ms = elapsed_ms([&] {
    const auto ctl = start("\"$ORVA_CTL\" -");
    ctl->feed("NtGGetCardNumber 2 1 \"\" 5\nNtGetCardNumber 0 1 \"\" 0\n");
    EXPECT_TRUE(wait_until([&] { return ctl->output_lines() >= 1 && waits_for_the_swipe(); }, 10000));
    ctl->feed("NtAbortReadCard\n");
    // The abort's answer, then the waiting call's.
    EXPECT_TRUE(wait_until([&] { return ctl->output_lines() >= 3; }, 10000));
    ctl->feed("get sCardNumber\n");
    r = ctl->finish();
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n\n1\n2A0166222029876543210J003002\n");
  EXPECT_LT(ms, 4000) << "a wait of 0 has no end but the abort";
  const std::string w = wire_once("");
  EXPECT_TRUE(w.ends_with(std::string(kSelectStripe) + " 1B465D 1B6A 1B30 1B2542 1B2541")) << w;
  EXPECT_TRUE(log_.has("DEBUG: [MagRecvCom]cancelFlg=true"));
}

TEST_F(OrvaCtlCardNumberTest, StripeMethods) {
  with_stripe([](sim::StripeModule& s) { s.set_tracks({"", "1234=5678", ""}); });
  ProgramRun r = run("\"$ORVA_CTL\" - <'" + script("NtReadCard 2 1 \"\" 9600 5\n"
                                                    "get sTrData\n"
                                                    "NtReadCard 1 1 \"\" 9600 5\n"
                                                    "get sTrData\n") + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n0B0091234=5678C000D000\n-1102\n0B0091234=5678C000D000\n");

  r = run("\"$ORVA_CTL\" NtWriteCard 2 1 \"\" 115200 5 \"\" " + kTrack2 + " \"\"");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(with_stripe([](sim::StripeModule& s) { return s.setup().card.track2; }), kTrack2);
  // Two reads, then the write: each selects the stripe module, and leaves it
  // with "\e%B\e%A".
  const auto seen = selections_once(9);
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_EQ(seen[5].baud, 9600);
  for (std::size_t i = 6; i < 9; ++i) EXPECT_EQ(seen[i].baud, 115200) << "the write's sequence " << i;
  EXPECT_TRUE(log_.has("DEBUG: Trk2Datatmp[622202******7890=********************]"));
}

}  // namespace
}  // namespace orva::test
