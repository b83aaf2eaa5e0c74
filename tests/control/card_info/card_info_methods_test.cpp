// The card-information methods through the control's dispatch interface, on
// simulated cards over a PTY: the answers, the method frame (argument limits,
// the decimal rule, lastPort/lastBaud, the shared result text, the timing
// line). The abort during a wait is tested with the card queries' aborts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/include/orva_automation.h"
#include "control/shell/linux/automation_objects.h"
#include "tests/control/control_instance.h"
#include "control/shell/shell_state.h"
#include "tests/control/card_info/card_info_fixture.h"

namespace orva::control {
namespace {

constexpr std::int32_t kNTgetICCardInfo = 6;
constexpr std::int32_t kNtAbortReadCard = 10;
constexpr std::int32_t kNBNTgetICCardInfo = 22;

class CardInfoMethodsTest : public test::CardInfoFixture {
 protected:
  void SetUp() override {
    CardInfoFixture::SetUp();
    ShellState& state = shell_state();
    state.lastPort = 0;
    state.lastBaud = 0;
    state.result_text.clear();
    ASSERT_EQ(test::create_control(&control_), ORVA_S_OK);
  }
  void TearDown() override {
    if (control_ != nullptr) control_->vtbl->Release(control_);
    CardInfoFixture::TearDown();
  }

  // Calls a method with text arguments, as a script host does; the answer
  // as text (an empty text for a method that returns nothing).
  std::string call(std::int32_t dispid, const std::vector<std::string>& texts) {
    const test::Invoked r = test::invoke_with_texts(control_, dispid, ORVA_DISPATCH_METHOD, texts);
    EXPECT_EQ(r.result, ORVA_S_OK);
    return r.answer;
  }

  OrvaDispatch* control_ = nullptr;
};

TEST_F(CardInfoMethodsTest, TypicalRequestThroughBothMethods) {
  load("pboc_debit.json");
  const std::string answer = call(kNTgetICCardInfo, {"1", "AIJ", "", "1", "9600", ""});
  EXPECT_EQ(answer, "0|A0196228480123456789012I006251231J003001|0");
  EXPECT_EQ(shell_state().result_text, answer) << "formatted in the shared result text";
  EXPECT_EQ(shell_state().lastPort, 1);
  EXPECT_EQ(shell_state().lastBaud, 9600);

  EXPECT_EQ(call(kNBNTgetICCardInfo, {"1", "AIJ", "", "1", "9600", ""}),
            "0|A0196228480123456789012I006251231J003001|0|3B6C00004F5256412050424F43203230");

  EXPECT_EQ(log_.timing_lines("NTgetICCardInfo"), 2) << "both methods log their time under one name";
  // The answer's values stay out of the property texts.
  EXPECT_EQ(shell_state().sAtrNumber, "");
}

TEST_F(CardInfoMethodsTest, FailuresKeepTheLayoutOfTheAnswer) {
  load("pboc_debit.json");
  struct Case {
    std::int32_t method;
    std::vector<std::string> args;
    const char* answer;
  };
  const Case cases[] = {
      {kNTgetICCardInfo, {"1", "AIJ", "", "17", "9600", ""}, "-101||0"},
      {kNBNTgetICCardInfo, {"1", "AIJ", "", "17", "9600", ""}, "-101||0|"},
      {kNTgetICCardInfo, {"1", "AM", "", "1", "9600", ""}, "-110||0"},
      {kNBNTgetICCardInfo, {"1", "AM", "", "1", "9600", ""},
       "-110||0|3B6C00004F5256412050424F43203230"},
      {kNBNTgetICCardInfo, {"1", "AIJ", "A000000333010102", "1", "9600", ""},
       "-107||0|3B6C00004F5256412050424F43203230"},
  };
  with_application("A000000333010101", [](sim::CardFile& app) { app.get_data.erase(0x9F72); });
  for (const auto& c : cases) EXPECT_EQ(call(c.method, c.args), c.answer) << c.args[3] << c.args[1];

  with_reader([](sim::CardReader& r) { r.remove(sim::kContactSlot); });
  EXPECT_EQ(call(kNBNTgetICCardInfo, {"1", "AIJ", "", "1", "9600", ""}), "-105||0|")
      << "no card was powered: empty ATR";
  EXPECT_EQ(log_.timing_lines("NTgetICCardInfo"), 6) << "failures are timed too";
}

TEST_F(CardInfoMethodsTest, FrameConvertsAndCutsArguments) {
  load("pboc_debit.json");
  // "1abc" is port 1; the tag list is cut after 127 characters, so the I and
  // J at its end never reach the operation.
  const std::string long_tags = std::string(127, 'Z') + "IJ";
  EXPECT_EQ(call(kNTgetICCardInfo, {"1", long_tags, "", "1abc", " 9600x", "ignored"}),
            "0|A0196228480123456789012|0");
  EXPECT_EQ(shell_state().lastPort, 1);
  EXPECT_EQ(shell_state().lastBaud, 9600);

  // A port text is cut to 9 characters: "0000000004" becomes "000000000".
  unplug(4);
  EXPECT_EQ(call(kNTgetICCardInfo, {"1", "A", "", "0000000004", "9600", ""}), "-102||0");
  EXPECT_EQ(shell_state().lastPort, 0);
  EXPECT_EQ(call(kNTgetICCardInfo, {"1", "A", "", "4", "9600", ""}), "-102||0");
  EXPECT_EQ(shell_state().lastPort, 4);
  EXPECT_EQ(shell_state().lastBaud, 9600);
  call(kNTgetICCardInfo, {"1", "A", "", "4", "abc", ""});
  EXPECT_EQ(shell_state().lastBaud, 0) << "a baud text without digits is 0";
}

TEST_F(CardInfoMethodsTest, RunsAtRatesOutsideTheStandardTable) {
  load("pboc_debit.json");
  for (const char* baud : {"14400", "56000"}) {
    clear_traffic();
    sim().with_lock([](sim::ReaderState& s, auto&) { s.selections.clear(); });
    EXPECT_EQ(call(kNTgetICCardInfo, {"1", "AIJ", "", "1", baud, ""}),
              "0|A0196228480123456789012I006251231J003001|0")
        << baud;
    EXPECT_EQ(shell_state().lastBaud, std::stoi(baud));
    // "\e%I4" before the card session, "\e%B" after it, both at the rate.
    const auto seen = selections_once(2);
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& s : seen) EXPECT_EQ(s.baud, std::stoi(baud));
  }
}

TEST_F(CardInfoMethodsTest, AbortBeforeAnyMethodUsesPortZeroAndRecords9600) {
  call(kNtAbortReadCard, {});
  EXPECT_EQ(shell_state().lastPort, 0);
  EXPECT_EQ(shell_state().lastBaud, 9600);
}

}  // namespace
}  // namespace orva::control
