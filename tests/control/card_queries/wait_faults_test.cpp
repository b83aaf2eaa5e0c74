// Faults at each wait of the control's methods for the reader (power-up,
// an APDU, GENERATE AC, the stripe swipe and the stripe write's verdict):
// the method's documented result, no wait beyond what the fault calls for,
// the link closed afterwards and the next call working normally.
//  - The port going away (a USB adapter pulled out): the method ends at
//    once, even where its wait has no limit.
//  - Spoilt answers (bad check byte, bad ETX, stray bytes ahead of the
//    answer, the card gone from the slot): the method ends without waiting
//    out a time-out.
// Silence, late and cut answers end by the waits' time-outs, which these
// methods fix at seconds: they are tested with the exchange, whose time-out
// a test can shorten (ic_exchange_test.cpp, IcExchangeFaults), and the
// abort during each wait with the abort (abort_test.cpp). A bad check byte
// or ETX does not apply to the stripe, whose answers carry neither.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control/link/link_state.h"
#include "platform/clock.h"
#include "platform/host/environment.h"
#include "sim/stripe_module.h"
#include "tests/control/card_queries/query_fixture.h"
#include "tests/control/online/online_fixture.h"
#include "tests/support/slack.h"
#include "tests/support/when_ready.h"

namespace orva::test {
namespace {

constexpr const char* kTrack2 = "6222021234567890=25121010000012300000";

struct Row {
  const char* name;
  const char* profile;
  const char* method;
  std::vector<std::string> args;
  // IC card waits: the command (hex text prefix of its payload, after the
  // first `skip` such commands) whose answer is being awaited when the port
  // goes. Empty for the stripe's waits.
  const char* awaited;
  int skip;
  const char* answer;
};

class WaitFaultsTest : public QueryFixture {
 protected:
  // Where the awaited command stands among the commands of a normal call.
  std::optional<std::size_t> position_of(const Row& row) {
    clear_ic_commands();
    call(row.method, row.args);
    const auto texts = ic_command_texts();
    int seen = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (texts[i].rfind(row.awaited, 0) == 0 && seen++ == row.skip) return i;
    }
    return std::nullopt;
  }

  void clear_ic_commands() {
    sim().with_lock([](auto&, sim::IcFrames& ic) { ic.clear_commands(); });
  }

  // The reader answers `answered` commands, then never again.
  void silent_after(std::size_t answered) {
    sim().with_lock([&](auto&, sim::IcFrames& ic) {
      for (std::size_t i = 0; i < answered; ++i) ic.queue_fault(sim::AnswerFault{});
      ic.set_fault(sim::AnswerFault{.silent = true});
    });
  }

  // A new port for the same simulated reader, as when the adapter is
  // plugged in again.
  void plug_in_again() {
    sim().with_lock([](auto&, sim::IcFrames& ic) { ic.set_fault(std::nullopt); });
    ASSERT_TRUE(sim().start());
    platform::set_environment("ORVA_COM" + std::to_string(kPort), sim().slave_path());
  }
};

// The stripe's module: its swipe never comes, so a wait without limit
// would last for ever.
constexpr const char* kStripe = "";

TEST_F(WaitFaultsTest, PortGoingAwayEndsEachWaitAtOnceWithItsFailureAndTheLinkClosed) {
  const Row rows[] = {
      {"card information, power-up", "pboc_debit.json", "NTgetICCardInfo", {"1", "AIJ", "", "1", "9600", ""},
       "3222", 0, "-105||0"},
      {"card information, READ RECORD", "pboc_debit.json", "NTgetICCardInfo",
       {"1", "AIJ", "", "1", "9600", ""}, "322600" "00B2", 0, "-109||0"},
      {"first half, GENERATE AC", "pboc_online.json", "NTgenARQC", {"1", kArqcText, "", "1", "9600", ""},
       "322600" "80AE", 0, "-3|||0"},
      {"stripe read, no time limit", "pboc_debit.json", "NtReadCard", {"2", "1", "", "9600", "0"}, kStripe, 0,
       "-3"},
      {"stripe write, verdict poll", "pboc_debit.json", "NtWriteCard",
       {"2", "1", "", "9600", "0", "", kTrack2, ""}, kStripe, 0, "-3"},
  };
  sim::StripeSetup setup;
  setup.card = {"", kTrack2, ""};
  setup.swipe_after_ms = std::nullopt;
  auto stripe = sim::StripeModule::install(sim(), setup);
  auto swipe_after = [&](std::optional<int> ms) {
    sim().with_lock([&](auto&, auto&) { stripe->setup().swipe_after_ms = ms; });
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    load(row.profile);
    std::function<bool()> waiting;
    if (row.awaited != kStripe) {
      const auto at = position_of(row);
      ASSERT_TRUE(at.has_value()) << "the awaited command comes in a normal call";
      clear_ic_commands();
      silent_after(*at);
      waiting = [this, n = *at + 1] { return ic_command_texts().size() >= n; };
    } else {
      swipe_after(std::nullopt);
      clear_traffic();
      waiting = [this] { return !sim().recorder().to_reader().empty(); };
    }

    std::atomic<std::uint64_t> pulled_us{0};
    WhenReady adapter(
        waiting,
        [&] {
          pulled_us = platform::monotonic_us();
          sim().stop();
        },
        50 /* well inside the wait */);
    const std::string answer = call(row.method, row.args);
    const std::uint64_t returned_us = platform::monotonic_us();
    adapter.join();
    EXPECT_TRUE(adapter.was_ready());

    EXPECT_EQ(answer.substr(0, std::string(row.answer).size()), row.answer);
    // The exchange pauses 80 ms after each send; nothing else may add to it.
    EXPECT_LT(static_cast<double>(returned_us - pulled_us) / 1000.0, 80 + slack_ms(100)) << "ended at once";
    EXPECT_EQ(control::m_hCom, -1) << "link closed";
    EXPECT_FALSE(control::serial.IsOpen());

    plug_in_again();
    if (row.awaited != kStripe) {
      EXPECT_EQ(call(row.method, row.args).substr(0, 2), "0|") << "the next call works";
    } else {
      swipe_after(50);
      EXPECT_EQ(call(row.method, row.args), "0") << "the next call works";
    }
  }
}

enum class Spoilt { kBadCheck, kBadEtx, kStray, kCardGone };

struct SpoiltRow {
  const char* name;
  const char* profile;
  const char* method;
  std::vector<std::string> args;
  const char* awaited;  // as in Row; kStripe for the stripe's waits
  Spoilt fault;
  const char* answer;
};

TEST_F(WaitFaultsTest, SpoiltAnswerAtEachWaitEndsTheMethodWithoutWaitingOutItsTimeOut) {
  const std::vector<std::string> card_info = {"1", "AIJ", "", "1", "9600", ""};
  const std::vector<std::string> arqc = {"1", kArqcText, "", "1", "9600", ""};
  const std::vector<std::string> read = {"2", "1", "", "9600", "5"};
  const std::vector<std::string> write = {"2", "1", "", "9600", "5", "", kTrack2, ""};
  // Stray bytes ahead of STX are skipped by the exchange: the call succeeds.
  const SpoiltRow rows[] = {
      {"power-up, bad check byte", "pboc_debit.json", "NTgetICCardInfo", card_info, "3222", Spoilt::kBadCheck, "-105||0"},
      {"power-up, bad ETX", "pboc_debit.json", "NTgetICCardInfo", card_info, "3222", Spoilt::kBadEtx, "-105||0"},
      {"power-up, stray bytes", "pboc_debit.json", "NTgetICCardInfo", card_info, "3222", Spoilt::kStray, "0|"},
      {"power-up, no card", "pboc_debit.json", "NTgetICCardInfo", card_info, "3222", Spoilt::kCardGone, "-105||0"},
      {"READ RECORD, bad check byte", "pboc_debit.json", "NTgetICCardInfo", card_info, "322600" "00B2", Spoilt::kBadCheck, "-109||0"},
      {"READ RECORD, bad ETX", "pboc_debit.json", "NTgetICCardInfo", card_info, "322600" "00B2", Spoilt::kBadEtx, "-109||0"},
      {"READ RECORD, stray bytes", "pboc_debit.json", "NTgetICCardInfo", card_info, "322600" "00B2", Spoilt::kStray, "0|"},
      {"READ RECORD, card removed", "pboc_debit.json", "NTgetICCardInfo", card_info, "322600" "00B2", Spoilt::kCardGone, "-109||0"},
      {"GENERATE AC, bad check byte", "pboc_online.json", "NTgenARQC", arqc, "322600" "80AE", Spoilt::kBadCheck, "-3|||0"},
      {"GENERATE AC, bad ETX", "pboc_online.json", "NTgenARQC", arqc, "322600" "80AE", Spoilt::kBadEtx, "-3|||0"},
      {"GENERATE AC, stray bytes", "pboc_online.json", "NTgenARQC", arqc, "322600" "80AE", Spoilt::kStray, "0|"},
      {"GENERATE AC, card removed", "pboc_online.json", "NTgenARQC", arqc, "322600" "80AE", Spoilt::kCardGone, "-3|||0"},
      // The stripe: an answer not starting with ESC, and a card the module
      // cannot read or write ('q').
      {"stripe read, stray bytes", "pboc_debit.json", "NtReadCard", read, kStripe, Spoilt::kStray, "-4"},
      {"stripe read, card unreadable", "pboc_debit.json", "NtReadCard", read, kStripe, Spoilt::kCardGone, "-1"},
      // A single-track write looks at the third byte of its verdict only:
      // anything but 'q' there counts as written.
      {"stripe write, stray bytes", "pboc_debit.json", "NtWriteCard", write, kStripe, Spoilt::kStray, "0"},
      {"stripe write, card unwritable", "pboc_debit.json", "NtWriteCard", write, kStripe, Spoilt::kCardGone, "-1"},
  };
  sim::StripeSetup setup;
  setup.card = {"", kTrack2, ""};
  setup.swipe_after_ms = 20;
  auto stripe = sim::StripeModule::install(sim(), setup);

  std::map<std::string, std::optional<std::size_t>> positions;
  for (const SpoiltRow& row : rows) {
    SCOPED_TRACE(row.name);
    load(row.profile);
    if (row.awaited != kStripe) {
      const std::string key = std::string(row.method) + row.awaited;
      if (!positions.contains(key)) {
        positions[key] = position_of(Row{row.name, row.profile, row.method, row.args, row.awaited, 0, ""});
        load(row.profile);  // the card as it was
      }
      const auto at = positions[key];
      ASSERT_TRUE(at.has_value()) << "the awaited command comes in a normal call";
      clear_ic_commands();
      sim().with_lock([&](auto&, sim::IcFrames& ic) {
        for (std::size_t i = 0; i < *at; ++i) ic.queue_fault(sim::AnswerFault{});
        sim::AnswerFault f;
        if (row.fault == Spoilt::kBadCheck) f.bad_check = true;
        if (row.fault == Spoilt::kBadEtx) f.bad_etx = true;
        if (row.fault == Spoilt::kStray) f.stray_before = {0x33, 0x32, 0xFF, 0x06};
        // The reader's own answer when the card has left its slot.
        if (row.fault == Spoilt::kCardGone) f.status = sim::kStatusNoCard;
        ic.queue_fault(f);
      });
    } else {
      sim().with_lock([&](auto&, auto&) {
        if (row.fault == Spoilt::kStray) stripe->setup().raw_answer = std::vector<std::uint8_t>{0x41, 0x42, 0x43, 0x44};
        if (row.fault == Spoilt::kCardGone) stripe->setup().unreadable = stripe->setup().unwritable = {2};
      });
    }

    std::string answer;
    const auto ms = elapsed_ms([&] { answer = call(row.method, row.args); });
    EXPECT_EQ(answer.substr(0, std::string(row.answer).size()), row.answer);
    EXPECT_EQ(control::m_hCom, -1) << "link closed";
    EXPECT_FALSE(control::serial.IsOpen());

    sim().with_lock([&](auto&, sim::IcFrames& ic) {
      ic.set_fault(std::nullopt);
      stripe->setup().raw_answer = std::nullopt;
      stripe->setup().unreadable.clear();
      stripe->setup().unwritable.clear();
    });
    load(row.profile);
    std::string next;
    const auto normal_ms = elapsed_ms([&] { next = call(row.method, row.args); });
    EXPECT_EQ(row.awaited != kStripe ? next.substr(0, 2) : next, row.awaited != kStripe ? "0|" : "0")
        << "the next call works";
    // Every wait of these methods lasts a second or more: a spoilt answer is
    // judged as it comes, so the call takes no longer than a normal one.
    EXPECT_LT(ms, normal_ms + 400 + slack_ms(100)) << "no time-out waited out";
  }
}

}  // namespace
}  // namespace orva::test
