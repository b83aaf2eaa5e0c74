// The stripe and card-number methods through the control's dispatch
// interface, on a simulated stripe and simulated cards over a PTY: the
// properties they set (only on success), the timing lines, the argument
// texts, the baud rate of a write, masked track texts in the log, and an
// abort run from the container's pump hook during a swipe wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/include/orva_automation.h"
#include "control/shell/shell_state.h"
#include "tests/control/card_number/card_number_fixture.h"
#include "tests/control/control_instance.h"
#include "tests/support/when_ready.h"

namespace orva::control {
namespace {

constexpr std::int32_t kSTrData = 2;
constexpr std::int32_t kSCardNumber = 3;
constexpr std::int32_t kSAtrNumber = 4;
constexpr std::int32_t kNBAtrNumber = 5;
constexpr std::int32_t kNtAbortReadCard = 10;
constexpr std::int32_t kNtReadCard = 13;
constexpr std::int32_t kNtWriteCard = 14;
constexpr std::int32_t kNtGetCardNumber = 15;
constexpr std::int32_t kNtGGetCardNumber = 17;
constexpr std::int32_t kNBNtGGetCardNumber = 20;
constexpr std::int32_t kNBNtGetCardNumber = 21;

const std::string kDebitAtr = "3B6C00004F5256412050424F43203230";

class CardNumberMethodsTest : public test::CardNumberFixture {
 protected:
  void SetUp() override {
    CardNumberFixture::SetUp();
    ShellState& state = shell_state();
    state.lastPort = 0;
    state.lastBaud = 0;
    state.sTrData = "before";
    state.sCardNumber = "before";
    state.sAtrNumber = "before";
    ASSERT_EQ(test::create_control(&control_), ORVA_S_OK);
  }
  void TearDown() override {
    if (control_ != nullptr) control_->vtbl->Release(control_);
    CardNumberFixture::TearDown();
  }

 public:
  std::string call(std::int32_t dispid, const std::vector<std::string>& texts) {
    const test::Invoked r = test::invoke_with_texts(control_, dispid, ORVA_DISPATCH_METHOD, texts);
    EXPECT_EQ(r.result, ORVA_S_OK);
    return r.answer;
  }
  std::string get(std::int32_t dispid) {
    const test::Invoked r = test::invoke_with_texts(control_, dispid, ORVA_DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(r.result, ORVA_S_OK);
    return r.answer;
  }
 protected:
  void tracks(const std::string& t1, const std::string& t2, const std::string& t3) {
    with_stripe([&](sim::StripeModule& s) { s.set_tracks({t1, t2, t3}); });
  }
  OrvaDispatch* control_ = nullptr;
};

TEST_F(CardNumberMethodsTest, ReadCardSetsTheTrackText) {
  struct Case {
    const char* mode;
    std::string t1, t2, t3;
    std::string sTrData;
  };
  const Case cases[] = {
      {"2", "", "1234=5678", "", "0B0091234=5678C000D000"},
      {"12", "", kTrack2, "", "0B037" + kTrack2 + "C000D000"},
      {"123", kTrack1, kTrack2, kTrack3, "0B037" + kTrack2 + "C072" + kTrack3 + "D051" + kTrack1},
  };
  for (const auto& c : cases) {
    tracks(c.t1, c.t2, c.t3);
    EXPECT_EQ(call(kNtReadCard, {c.mode, "1", "ignored", "9600", "5"}), "0") << c.mode;
    EXPECT_EQ(get(kSTrData), c.sTrData) << c.mode;
  }
  EXPECT_EQ(log_.timing_lines("NtReadCard"), 3);
  EXPECT_EQ(shell_state().lastPort, 0) << "the stripe methods record no port";
  EXPECT_EQ(shell_state().lastBaud, 0);
  EXPECT_EQ(log_.contents().find(kTrack2), std::string::npos) << "no track text in the log";
  EXPECT_EQ(log_.contents().find("ZHANG/SAN"), std::string::npos);
}

TEST_F(CardNumberMethodsTest, FailedReadsKeepTheTrackText) {
  tracks("", "1234=5678", "");
  ASSERT_EQ(call(kNtReadCard, {"2", "1", "", "9600", "5"}), "0");
  struct Case {
    std::vector<std::string> args;
    const char* result;
  };
  unplug(4);
  with_stripe([](sim::StripeModule& s) { s.setup().unreadable = {2}; });
  const Case cases[] = {
      {{"1", "1", "", "9600", "1"}, "-1102"},  // track 1 alone is refused
      {{"2", "17", "", "9600", "1"}, "-1"},    // port out of range
      {{"2", "4", "", "9600", "1"}, "-2"},     // port does not open
      {{"2", "1", "", "9600", "1"}, "-1"},     // the module answered 'q'
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(kNtReadCard, c.args), c.result) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(get(kSTrData), "0B0091234=5678C000D000");
  }
  EXPECT_EQ(log_.timing_lines("NtReadCard"), 1) << "failures write no timing line";
}

// A page aborts the read from its handler while the read waits for the swipe.
// The result is 11, and sTrData holds no tracks, so that a page that takes
// every result that is not negative as a success shows none either (not the
// previous customer's).
TEST_F(CardNumberMethodsTest, AbortedReadReportsTheCancelAndEmptiesTheTrackText) {
  tracks("", "1234=5678", "");
  ASSERT_EQ(call(kNtReadCard, {"2", "1", "", "9600", "5"}), "0");
  with_stripe([](sim::StripeModule& s) { s.setup().swipe_after_ms = std::nullopt; });

  void* out = nullptr;
  ASSERT_EQ(control_->vtbl->QueryInterface(control_, &ORVA_IID_OrvaHostHooks, &out), ORVA_S_OK);
  auto* hooks = static_cast<OrvaHostHooks*>(out);
  std::string result;
  long long ms = 0;
  {
    // The page's abort button, clicked once the reader waits for the swipe.
    const auto swipe_awaited = [this] { return with_stripe([](sim::StripeModule& s) { return s.armed(); }); };
    test::PumpedAction page(test::host_hooks_pump(hooks), swipe_awaited, [this] { call(kNtAbortReadCard, {}); });
    ms = test::elapsed_ms([&] { result = call(kNtReadCard, {"123", "1", "", "9600", "0"}); });
    EXPECT_EQ(page.runs(), 1);
  }
  hooks->vtbl->Release(hooks);

  EXPECT_EQ(result, "11") << "a read the abort ended is not reported as a success";
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(get(kSTrData), "0B000C000D000");
  EXPECT_EQ(log_.timing_lines("NtReadCard"), 1);
}

TEST_F(CardNumberMethodsTest, WriteCardAt115200Baud) {
  EXPECT_EQ(call(kNtWriteCard, {"2", "1", "", "115200", "5", "", "1234567890123456=2512", ""}), "0");
  EXPECT_EQ(with_stripe([](sim::StripeModule& s) { return s.setup().card.track2; }), "1234567890123456=2512");
  const auto seen = selections_once(2);
  ASSERT_FALSE(seen.empty());
  for (const auto& s : seen) EXPECT_EQ(s.baud, 115200);
  EXPECT_EQ(log_.timing_lines("NtWriteCard"), 1);
  const std::string colon = test::gbk_bytes("：");
  EXPECT_TRUE(log_.has("DEBUG: Trk1Datatmp" + colon + "[]"));
  EXPECT_TRUE(log_.has("DEBUG: Trk2Datatmp[123456******3456=****]"));
  EXPECT_TRUE(log_.has("DEBUG: Trk3Datatmp" + colon + "[]"));
  EXPECT_EQ(log_.contents().find("1234567890123456"), std::string::npos);

  // Three tracks, each line masked; sTrData is not the write's business.
  EXPECT_EQ(call(kNtWriteCard, {"123", "1", "", "9600", "5", kTrack1, kTrack2, kTrack3}), "0");
  EXPECT_TRUE(log_.has("DEBUG: Trk1Datatmp" + colon + "[B622202******7890^*********^" +
                       std::string(23, '*') + "]"));
  EXPECT_TRUE(log_.has("DEBUG: Trk2Datatmp[622202******7890=********************]"));
  EXPECT_EQ(get(kSTrData), "before");
  EXPECT_EQ(log_.contents().find(kTrack3), std::string::npos);
  EXPECT_EQ(log_.contents().find("ZHANG/SAN"), std::string::npos);
}

TEST_F(CardNumberMethodsTest, WriteFailuresReturnTheirCodesWithoutTimingLine) {
  EXPECT_EQ(call(kNtWriteCard, {"2", "1", "", "9600", "5", "", std::string(38, '2'), ""}), "-1002");
  EXPECT_EQ(call(kNtWriteCard, {"1", "1", "", "9600", "5", "", "1", ""}), "-1102");
  with_stripe([](sim::StripeModule& s) { s.setup().unwritable = {3}; });
  EXPECT_EQ(call(kNtWriteCard, {"23", "1", "", "9600", "5", "", "12", "34"}), "-2");
  EXPECT_EQ(log_.timing_lines("NtWriteCard"), 0);
  EXPECT_EQ(with_stripe([](sim::StripeModule& s) { return s.writes().size(); }), 1u)
      << "only the two-track write reached the module";
}

TEST_F(CardNumberMethodsTest, CardNumberMethodsAndTheirAliases) {
  load("pboc_debit.json");
  present("insert@0");
  for (std::int32_t method : {kNtGetCardNumber, kNBNtGetCardNumber}) {
    shell_state().sCardNumber = "before";
    EXPECT_EQ(call(method, {"1|AIJ", "1", "ignored", "5"}), "0") << method;
    EXPECT_EQ(get(kSCardNumber), "1A0196228480123456789012I006251231J003001") << method;
    EXPECT_EQ(get(kSAtrNumber), kDebitAtr);
    EXPECT_EQ(get(kNBAtrNumber), kDebitAtr);
  }
  EXPECT_EQ(log_.timing_lines("NtGetCardNumber"), 2) << "the alias writes its twin's name";

  load("card_number.json");
  present("insert@0");
  for (std::int32_t method : {kNtGGetCardNumber, kNBNtGGetCardNumber}) {
    shell_state().sCardNumber = "before";
    EXPECT_EQ(call(method, {"1", "1", "", "5"}), "0") << method;
    EXPECT_EQ(get(kSCardNumber), "1A015622202123456789J003001") << method;
    EXPECT_EQ(get(kSAtrNumber), "3B680000434F4E5441435431");
  }
  EXPECT_EQ(log_.timing_lines("NtGGetCardNumber"), 2);
  EXPECT_EQ(log_.contents().find("6228480123456789012"), std::string::npos);
  EXPECT_EQ(log_.contents().find("622202123456789"), std::string::npos);
}

// The card-number methods record their port and 9600 baud as the link an
// abort breaks: an NtAbortReadCard after one of them (its link closed by
// then) sends the Break to that reader, not to port 0.
TEST_F(CardNumberMethodsTest, AbortAfterACardNumberMethodBreaksItsPort) {
  const std::vector<std::uint8_t> brk = {0x1B, 0x30, 0x1B, 0x25, 0x42, 0x1B, 0x25, 0x41};
  struct Case {
    const char* profile;
    std::int32_t method;
    std::vector<std::string> args;
    const char* result;
  };
  const Case cases[] = {
      {"pboc_debit.json", kNtGetCardNumber, {"1|A", "1", "", "5"}, "0"},
      {"pboc_debit.json", kNBNtGetCardNumber, {"1|A", "1", "", "5"}, "0"},
      {"card_number.json", kNtGGetCardNumber, {"1", "1", "", "5"}, "0"},
      {"card_number.json", kNBNtGGetCardNumber, {"1", "1", "", "5"}, "0"},
      {"card_number.json", kNtGetCardNumber, {"9", "1", "", "5"}, "-9"},  // no source: recorded all the same
  };
  for (const auto& c : cases) {
    load(c.profile);
    present("insert@0");
    shell_state().lastPort = 0;
    shell_state().lastBaud = 0;
    EXPECT_EQ(call(c.method, c.args), c.result) << c.method;
    EXPECT_EQ(shell_state().lastPort, kReaderPort) << c.method;
    EXPECT_EQ(shell_state().lastBaud, 9600) << c.method;
    clear_traffic();
    EXPECT_EQ(call(kNtAbortReadCard, {}), "");
    EXPECT_TRUE(test::wait_until([&] { return test::reached_reader(sim(), brk); }, 1000))
        << c.method << ": the Break reached the reader of the card-number read";
  }
}

TEST_F(CardNumberMethodsTest, FailedCallsKeepTheNumberOfTheLastSuccess) {
  load("pboc_debit.json");
  present("insert@0");
  ASSERT_EQ(call(kNtGetCardNumber, {"1|A", "1", "", "5"}), "0");
  ASSERT_EQ(get(kSCardNumber), "1A0196228480123456789012");
  // The request is cut to 9 characters: the contact chip is never named.
  EXPECT_EQ(call(kNtGetCardNumber, {"9999999991", "1", "", "1"}), "-9");
  present("none");
  struct Case {
    std::int32_t method;
    std::vector<std::string> args;
    const char* result;
  };
  const Case cases[] = {
      {kNtGetCardNumber, {"1", "1", "", "1"}, "-9"},
      {kNBNtGGetCardNumber, {"0", "1", "", "1"}, "-9"},
      {kNtGetCardNumber, {"", "17", "", "1"}, "-101"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.method, c.args), c.result) << c.args[0];
    EXPECT_EQ(get(kSCardNumber), "1A0196228480123456789012") << c.args[0];
    EXPECT_EQ(get(kSAtrNumber), kDebitAtr) << c.args[0];
  }
  EXPECT_EQ(log_.timing_lines("NtGetCardNumber"), 1);
  EXPECT_EQ(log_.timing_lines("NtGGetCardNumber"), 0);
}

}  // namespace
}  // namespace orva::control
