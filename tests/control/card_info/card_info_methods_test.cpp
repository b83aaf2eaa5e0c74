// The card-information methods through the control's dispatch interface, on
// simulated cards over a PTY: the answers, the method frame (argument limits,
// the decimal rule, lastPort/lastBaud, the shared result text, the timing
// line) and a re-entrant abort run from the container's pump hook while a
// method waits for the reader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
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


 public:
  // Calls a method with text arguments, as a script host does; the answer
  // as text (an empty text for a method that returns nothing).
  std::string call(std::int32_t dispid, const std::vector<std::string>& texts) {
    const test::Invoked r = test::invoke_with_texts(control_, dispid, ORVA_DISPATCH_METHOD, texts);
    EXPECT_EQ(r.result, ORVA_S_OK);
    return r.answer;
  }

 protected:
  // Timing lines of the log, their seconds replaced by "S".
  std::vector<std::string> timing_lines() const {
    const std::string prefix = "DEBUG: [NTgetICCardInfo]" + test::gbk_bytes("耗时：") + "[";
    std::vector<std::string> out;
    for (const auto& e : log_.entries()) {
      if (e.rfind(prefix, 0) != 0) continue;
      const std::string seconds = e.substr(prefix.size(), e.size() - prefix.size() - 1);
      // "%f": digits, a point, six digits.
      const bool shape = seconds.size() >= 8 && seconds[seconds.size() - 7] == '.' &&
                         seconds.find_first_not_of("0123456789.") == std::string::npos;
      out.push_back(prefix + (shape ? "S" : seconds) + "]");
    }
    return out;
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

  const std::string expected =
      "DEBUG: [NTgetICCardInfo]" + test::gbk_bytes("耗时：") + "[S]";
  EXPECT_EQ(timing_lines(), (std::vector<std::string>{expected, expected}))
      << "both methods log their time under one name";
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
  EXPECT_EQ(timing_lines().size(), 6u) << "failures are timed too";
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

// A container that serves calls on one thread runs the abort from its pump
// hook while a method waits; another thread only asks for the pump.
TEST_F(CardInfoMethodsTest, AbortRunsFromThePumpHookDuringAWait) {
  load("pboc_debit.json");
  sim().with_lock([](auto&, sim::IcFrames& ic) { ic.set_fault(sim::AnswerFault{.silent = true}); });

  void* out = nullptr;
  ASSERT_EQ(control_->vtbl->QueryInterface(control_, &ORVA_IID_OrvaHostHooks, &out), ORVA_S_OK);
  auto* hooks = static_cast<OrvaHostHooks*>(out);
  struct Container {
    CardInfoMethodsTest* test;
    std::atomic<bool> wanted{false};
    int aborts_run = 0;
  } container{this};
  hooks->vtbl->SetPumpHook(
      hooks,
      [](void* context) {
        auto* c = static_cast<Container*>(context);
        if (c->wanted.exchange(false)) {
          ++c->aborts_run;
          c->test->call(kNtAbortReadCard, {});
        }
      },
      &container);

  std::thread script([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    container.wanted = true;
    hooks->vtbl->RequestPump(hooks);
  });
  std::string answer;
  const long long ms = test::elapsed_ms(
      [&] { answer = call(kNBNTgetICCardInfo, {"1", "AIJ", "", "1", "9600", ""}); });
  script.join();
  hooks->vtbl->SetPumpHook(hooks, nullptr, nullptr);
  hooks->vtbl->Release(hooks);

  EXPECT_EQ(container.aborts_run, 1);
  EXPECT_EQ(answer, "-105||0|") << "the power-up wait ended by the cancel";
  EXPECT_LT(ms, 2000) << "well before the 5-second step";
  // The Break went out on the link the waiting method had open.
  // Selection, power-up frame, then the Break's 2 + 6 bytes.
  const std::string wire = test::hex_of(sent_to_reader(4 + 18 + 8));
  EXPECT_NE(wire.find("1B301B25421B2541"), std::string::npos) << wire;
  EXPECT_TRUE(log_.has("DEBUG: [RecvCom]cancelFlg=true"));
}

TEST_F(CardInfoMethodsTest, AbortBeforeAnyMethodUsesPortZeroAndRecords9600) {
  call(kNtAbortReadCard, {});
  EXPECT_EQ(shell_state().lastPort, 0);
  EXPECT_EQ(shell_state().lastBaud, 9600);
}

TEST_F(CardInfoMethodsTest, CancelFromAnotherThreadEndsTheWait) {
  load("pboc_debit.json");
  sim().with_lock([](auto&, sim::IcFrames& ic) { ic.set_fault(sim::AnswerFault{.silent = true}); });
  void* out = nullptr;
  ASSERT_EQ(control_->vtbl->QueryInterface(control_, &ORVA_IID_OrvaHostHooks, &out), ORVA_S_OK);
  auto* hooks = static_cast<OrvaHostHooks*>(out);
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hooks->vtbl->Cancel(hooks);
  });
  std::string answer;
  const long long ms =
      test::elapsed_ms([&] { answer = call(kNTgetICCardInfo, {"1", "AIJ", "", "1", "9600", ""}); });
  other.join();
  hooks->vtbl->Release(hooks);
  EXPECT_EQ(answer, "-105||0");
  EXPECT_LT(ms, 2000);
}

}  // namespace
}  // namespace orva::control
