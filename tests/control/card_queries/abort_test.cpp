// NtAbortReadCard run from the container's pump hook while another method
// waits for the reader, as a page's button handler runs while the control
// pumps messages: each wait ends within one polling pass of the Break, with
// the method's own result, the link is left closed, and the next call works.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/link/link_state.h"
#include "control/operations/stripe_sessions.h"
#include "control/shell/shell_state.h"
#include "platform/clock.h"
#include "sim/stripe_module.h"
#include "tests/control/card_queries/query_fixture.h"
#include "tests/control/control_instance.h"
#include "tests/support/slack.h"
#include "tests/support/when_ready.h"

namespace orva::test {
namespace {

class AbortTest : public QueryFixture {
 protected:
  // Runs `method` while the container aborts it once `ready` holds (the
  // method is waiting for the reader by then): a script thread asks for a
  // pump, the pump hook runs NtAbortReadCard on the waiting thread. Returns
  // the milliseconds from the moment the Break's bytes had left (the abort
  // returned: its writes are complete) to the method's return, and checks
  // that the Break reached the reader.
  double run_aborted(const std::function<void()>& method, const std::function<bool()>& ready) {
    std::uint64_t break_sent_us = 0;
    std::uint64_t returned_us = 0;
    {
      PumpedAction container(
          host_hooks_pump(hooks()), ready, [this] { EXPECT_EQ(call("NtAbortReadCard", {}), ""); },
          20 /* well inside the wait */);
      method();
      returned_us = platform::monotonic_us();
      EXPECT_TRUE(container.was_ready());
      EXPECT_EQ(container.runs(), 1);
      break_sent_us = container.finished_us();
    }
    EXPECT_TRUE(break_reached_reader());
    return static_cast<double>(returned_us - break_sent_us) / 1000.0;
  }

  // Runs `method` while another thread cancels its wait through the host
  // hooks once `ready` holds. Returns the milliseconds from the cancel to
  // the method's return.
  double run_cancelled(const std::function<void()>& method, const std::function<bool()>& ready) {
    std::atomic<std::uint64_t> cancelled_us{0};
    std::uint64_t returned_us = 0;
    {
      WhenReady other(ready, [&] {
        cancelled_us = platform::monotonic_us();
        hooks()->vtbl->Cancel(hooks());
      });
      method();
      returned_us = platform::monotonic_us();
      other.join();
      EXPECT_TRUE(other.was_ready());
    }
    return static_cast<double>(returned_us - cancelled_us) / 1000.0;
  }

  // The Break's "\e0" then "\e%B\e%A" arrived at the reader (within a second).
  bool break_reached_reader() {
    const std::vector<std::uint8_t> brk = {0x1B, 0x30, 0x1B, 0x25, 0x42, 0x1B, 0x25, 0x41};
    return wait_until([&] { return reached_reader(sim(), brk); }, 1000);
  }

  void expect_link_closed(const std::string& what) {
    EXPECT_EQ(control::m_hCom, -1) << what;
    EXPECT_FALSE(control::serial.IsOpen()) << what;
    EXPECT_TRUE(control::cancelFlg) << what << ": the flag stays set until the next operation";
  }

  std::size_t ic_command_count() { return ic_commands().size(); }
};

// The reader answers the first `answered` commands, then stays silent.
void silent_after(sim::Simulator& s, int answered) {
  s.with_lock([&](auto&, sim::IcFrames& ic) {
    for (int i = 0; i < answered; ++i) ic.queue_fault(sim::AnswerFault{});
    ic.queue_fault(sim::AnswerFault{.silent = true});
  });
}

// How the wait is ended: the page's abort run from the pump hook, or the
// host's Cancel from another thread (nothing sent, the method closes the
// link as after any failure).
enum class Stop { kPumpedAbort, kCancel };

TEST_F(AbortTest, CardMethodsEndAtTheirNextPass) {
  struct Case {
    const char* what;
    const char* method;
    std::vector<std::string> args;
    int answered;  // commands answered before the one whose answer never comes
    const char* answer;
    Stop stop = Stop::kPumpedAbort;
  };
  const Case cases[] = {
      {"card information, power-up", "NTgetICCardInfo", {"1", "AIJ", "", "1", "9600", ""}, 0, "-105||0"},
      {"card information (NB), power-up", "NBNTgetICCardInfo", {"1", "AIJ", "", "1", "9600", ""}, 0,
       "-105||0|"},
      {"card information, power-up, cancelled", "NTgetICCardInfo", {"1", "AIJ", "", "1", "9600", ""}, 0,
       "-105||0", Stop::kCancel},
      {"transaction log, READ RECORD", "NTGetTxDetail", {"1", "A000000333010101", "1", "9600", ""}, 2,
       "-10||1"},
      {"load log, GET DATA DF4F", "NTGetQcDetail", {"1", "A000000333010101", "1", "9600", ""}, 2,
       "-10||1"},
      {"balance, GET DATA 9F79", "NtGetBalance", {"1", ""}, 2, "0"},
      {"offline PIN, VERIFY", "NTVerifyOfflinePinCode", {"1", "1", "9600", "", "123456", "6"}, 3,
       "-32|1"},
      {"application status, power-up", "NtGetAppStatus", {"1", "1", "9600", ""}, 0, "-2"},
  };
  load("card_logs.json");
  for (const auto& c : cases) {
    clear_traffic();
    sim().with_lock([](auto&, sim::IcFrames& ic) { ic.clear_commands(); });
    log_.clear();
    silent_after(sim(), c.answered);
    std::string answer;
    const auto waiting = static_cast<std::size_t>(c.answered + 1);
    const auto method = [&] { answer = call(c.method, c.args); };
    const auto in_wait = [&] { return ic_command_count() >= waiting; };
    const double after_stop_ms =
        c.stop == Stop::kPumpedAbort ? run_aborted(method, in_wait) : run_cancelled(method, in_wait);
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_LT(after_stop_ms, slack_ms(100)) << c.what;
    expect_link_closed(c.what);
    EXPECT_TRUE(log_.has("DEBUG: [RecvCom]cancelFlg=true")) << c.what;
    if (c.stop == Stop::kPumpedAbort) {
      EXPECT_TRUE(log_.has("WARN : [PBOC20_TAVO_Break]Find serial has ready opened, close it now!"))
          << c.what << ": the Break went out on the waiting method's link";
    } else {
      EXPECT_FALSE(log_.has("WARN : [PBOC20_TAVO_Break]Find serial has ready opened, close it now!"))
          << c.what << ": a cancel sends no Break";
    }
  }
  EXPECT_EQ(property("sBalance"), "0") << "the aborted balance reading";

  // The next call works normally.
  EXPECT_EQ(call("NTGetTxDetail", {"1", "A000000333010101", "1", "9600", ""}).substr(0, 7), "0|03094");
  EXPECT_EQ(call("NtGetBalance", {"1", ""}), "0");
  EXPECT_EQ(property("sBalance"), "123");
  EXPECT_FALSE(control::cancelFlg);
}

TEST_F(AbortTest, StripeReadWithoutTimeLimitEndsAtTheBreak) {
  sim::StripeSetup setup;
  setup.card = {"", "6222021234567890=25121010000012300000", ""};
  setup.swipe_after_ms = std::nullopt;  // the card never comes
  auto stripe = sim::StripeModule::install(sim(), setup);
  control::shell_state().lastPort = kReaderPort;
  control::shell_state().lastBaud = 9600;

  std::string t1, t2, t3;
  int result = 0;
  // The read command "\e]" with its verdict request "\ej" is on the wire.
  const std::vector<std::uint8_t> verdict = {0x1B, 0x6A};
  const double after_break_ms = run_aborted(
      [&] { result = control::MAG_ReadMagCard(kReaderPort, 9600, 2, 0, t1, t2, t3); },
      [&] { return reached_reader(sim(), verdict); });
  EXPECT_EQ(result, 11) << "the cancel result";
  EXPECT_LT(after_break_ms, slack_ms(100));
  EXPECT_EQ(control::m_hCom, -1);
  EXPECT_FALSE(control::serial.IsOpen());
  EXPECT_TRUE(log_.has("DEBUG: [MagRecvCom]cancelFlg=true"));

  // The next read works: this time the card comes.
  sim().with_lock([&](auto&, auto&) { stripe->setup().swipe_after_ms = 50; });
  EXPECT_EQ(control::MAG_ReadMagCard(kReaderPort, 9600, 2, 2, t1, t2, t3), 0);
  EXPECT_EQ(t2, "6222021234567890=25121010000012300000");
}

// Before any method recorded a port, the abort uses port 0 and 9600 baud,
// and stores 9600; its result is dropped.
TEST_F(AbortTest, BeforeAnyMethodUsesPortZeroAnd9600) {
  EXPECT_EQ(call("NtAbortReadCard", {}), "");
  EXPECT_EQ(control::shell_state().lastPort, 0);
  EXPECT_EQ(control::shell_state().lastBaud, 9600);
  EXPECT_FALSE(control::cancelFlg) << "no port 0: the Break was not sent";
  platform::sleep_ms(50);
  EXPECT_TRUE(sim().recorder().to_reader().empty());
}

}  // namespace
}  // namespace orva::test
