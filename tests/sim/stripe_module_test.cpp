// The simulated magnetic-stripe module, driven with raw bytes over a PTY: the
// command sequences of every host that talks to it, swipe timing, verdicts
// and failure markers.
#include "sim/stripe_module.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/hex.h"
#include "platform/receive.h"
#include "platform/serial_port.h"
#include "sim/simulator.h"
#include "tests/support/sim_fixture.h"

namespace orva::sim {
namespace {

using hex::bytes;

std::vector<std::uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

class StripeModuleTest : public test::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    StripeSetup setup;
    setup.card = {"T1", "12=34", "99=56"};
    stripe_ = StripeModule::install(sim(), setup);
    ASSERT_TRUE(port_.open(kPort, {9600}));
  }
  void host_sends(std::string_view s) { ASSERT_TRUE(port_.write_all(text(s))); }
  std::vector<std::uint8_t> host_receives(std::size_t n, int timeout_ms = 1000) {
    std::vector<std::uint8_t> buf(n);
    const auto r = platform::receive_exact(port_, buf, timeout_ms);
    buf.resize(r.stored);
    return buf;
  }
  template <class F>
  auto stripe(F&& f) {
    return sim().with_lock([&](auto&, auto&) { return f(*stripe_); });
  }
  std::shared_ptr<StripeModule> stripe_;
  platform::SerialPort port_;
};

TEST_F(StripeModuleTest, ReadWithoutVerdictRequestSendsDataThenTheVerdictOnRequest) {
  host_sends("\x1B]");
  EXPECT_EQ(host_receives(9), bytes("1B 73 31 32 3D 33 34 3F 1C"));
  EXPECT_TRUE(host_receives(1, 300).empty()) << "no verdict before \\ej";
  host_sends("\x1Bj");
  EXPECT_EQ(host_receives(3), bytes("1B 30 70"));
  host_sends("\x1Bj");
  EXPECT_TRUE(host_receives(1, 300).empty()) << "one verdict per command";
  stripe([](StripeModule& s) {
    EXPECT_EQ(s.commands(), (std::vector<StripeCommand>{StripeCommand::kReadTrack2, StripeCommand::kVerdictRequest,
                                                         StripeCommand::kVerdictRequest}));
  });
}

TEST_F(StripeModuleTest, PreparedTwoTrackReadAndItsEcho) {
  host_sends("\x1BL\x1BN\x1B" "B4\x1B" "B]");
  EXPECT_EQ(host_receives(15), bytes("1B 73 31 32 3D 33 34 41 39 39 3D 35 36 3F 1C"));
  host_sends("\x1Bj");
  EXPECT_EQ(host_receives(4), bytes("1B 30 30 70"));
  EXPECT_EQ(stripe([](StripeModule& s) { return s.commands().size(); }), 5u);
}

struct MarkerCase {
  std::string_view command;
  std::set<int> unreadable;
  std::vector<std::uint8_t> answer;
};

TEST_F(StripeModuleTest, VerdictsAndFailureMarkers) {
  const MarkerCase cases[] = {
      {"\x1B]\x1Bj", {2}, bytes("1B 73 3F 1C 1B 31 71")},
      {"\x1BT]\x1Bj", {}, bytes("1B 41 39 39 3D 35 36 3F 1C 1B 30 30 70")},
      {"\x1BT]\x1Bj", {3}, bytes("1B 41 3F 1C 1B 54 30 71")},
      {"\x1B" "B]\x1Bj", {3}, bytes("1B 73 31 32 3D 33 34 41 3F 1C 1B 54 30 71")},
      {"\x1B" "B]\x1Bj", {2}, bytes("1B 73 41 39 39 3D 35 36 3F 1C 1B 32 30 71")},
      {"\x1B" "B]\x1Bj", {2, 3}, bytes("1B 73 41 3F 1C 1B 42 30 71")},
      {"\x1B" "F]\x1Bj", {}, bytes("1B 73 31 32 3D 33 34 41 39 39 3D 35 36 25 54 31 3F 1C 1B 30 30 70")},
      {"\x1B" "F]\x1Bj", {1}, bytes("1B 73 31 32 3D 33 34 41 39 39 3D 35 36 25 3F 1C 1B 46 30 71")},
  };
  for (const auto& c : cases) {
    stripe([&](StripeModule& s) { s.setup().unreadable = c.unreadable; });
    host_sends(c.command);
    EXPECT_EQ(host_receives(c.answer.size()), c.answer);
    EXPECT_TRUE(host_receives(1, 100).empty());
  }
}

TEST_F(StripeModuleTest, SwipeOnTheTimelineAndResetDropsAPendingSwipe) {
  stripe([](StripeModule& s) { s.setup().swipe_after_ms = std::nullopt; });
  host_sends("\x1B]\x1Bj");
  EXPECT_TRUE(host_receives(1, 300).empty()) << "the swipe never comes by itself";
  stripe([&](StripeModule& s) { s.swipe_after(sim(), 200); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host_receives(12), bytes("1B 73 31 32 3D 33 34 3F 1C 1B 30 70"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));

  stripe([](StripeModule& s) { s.setup().swipe_after_ms = 200; });
  host_sends("\x1B]\x1Bj\x1B" "0");
  EXPECT_TRUE(host_receives(1, 400).empty()) << "reset before the swipe";
  EXPECT_FALSE(stripe([](StripeModule& s) { return s.armed(); }));
}

TEST_F(StripeModuleTest, WriteIsAcknowledgedAfterTheSwipeOnceAVerdictIsAskedFor) {
  stripe([](StripeModule& s) {
    s.setup().swipe_after_ms = 300;
    s.setup().unwritable = {3};
  });
  host_sends("\x1Bt" "777A888%T9\x1D\x1B\\");
  host_sends("\x1Bj");
  EXPECT_TRUE(host_receives(1, 200).empty()) << "not before the swipe";
  EXPECT_EQ(host_receives(4, 500), bytes("1B 54 30 71"));
  stripe([](StripeModule& s) {
    ASSERT_EQ(s.writes().size(), 1u);
    EXPECT_EQ(s.writes()[0], (StripeTracks{"T9", "777", "888"}));
    // The tracks written well are on the card now; track 3 is not.
    EXPECT_EQ(s.setup().card, (StripeTracks{"T9", "777", "99=56"}));
  });

  // Single-track write polled with "\ej" after the swipe.
  stripe([](StripeModule& s) { s.setup().swipe_after_ms = 0; });
  host_sends("\x1Bt" "A555\x1D\x1B\\");
  EXPECT_TRUE(host_receives(1, 200).empty()) << "the verdict waits for \\ej";
  host_sends("\x1Bj");
  EXPECT_EQ(host_receives(4), bytes("1B 54 30 71"));
}

TEST_F(StripeModuleTest, RawAnswerAndMissingVerdict) {
  stripe([](StripeModule& s) { s.setup().raw_answer = bytes("06 01 02"); });
  host_sends("\x1B]\x1Bj");
  EXPECT_EQ(host_receives(3), bytes("06 01 02"));
  EXPECT_TRUE(host_receives(1, 200).empty());

  stripe([](StripeModule& s) {
    s.setup().raw_answer.reset();
    s.setup().send_verdict = false;
  });
  host_sends("\x1B]\x1Bj");
  EXPECT_EQ(host_receives(9), bytes("1B 73 31 32 3D 33 34 3F 1C"));
  EXPECT_TRUE(host_receives(1, 200).empty());
}

TEST_F(StripeModuleTest, LeavesModuleSelectionAloneAndServesBank1Prefixes) {
  host_sends("\x1B%B");
  sent_to_reader(3);
  EXPECT_EQ(sim().with_lock([](ReaderState& s, auto&) { return s.active; }), ActiveModule::kStripe);
  EXPECT_TRUE(stripe([](StripeModule& s) { return s.commands().empty(); }));

  const auto prefix = bytes("7E 25 40 FF FF FF");
  std::vector<std::uint8_t> command(prefix);
  for (auto b : bytes("1B 5D")) command.push_back(b);
  command.insert(command.end(), prefix.begin(), prefix.end());
  for (auto b : bytes("1B 6A")) command.push_back(b);
  ASSERT_TRUE(port_.write_all(command));
  EXPECT_EQ(host_receives(12), bytes("1B 73 31 32 3D 33 34 3F 1C 1B 30 70"));
}

TEST(StripeSetupJson, ReadsAProfileSection) {
  const auto section = nlohmann::json::parse(R"({
    "track1": "B6225^NAME^49", "track2": "6225=49", "track3": "99=1",
    "swipe_after_ms": null, "unreadable": [3], "unwritable": [2, 3], "send_verdict": false
  })");
  const StripeSetup s = StripeSetup::from_json(section);
  EXPECT_EQ(s.card, (StripeTracks{"B6225^NAME^49", "6225=49", "99=1"}));
  EXPECT_FALSE(s.swipe_after_ms.has_value());
  EXPECT_EQ(s.unreadable, (std::set<int>{3}));
  EXPECT_EQ(s.unwritable, (std::set<int>{2, 3}));
  EXPECT_FALSE(s.send_verdict);

  const StripeSetup d = StripeSetup::from_json(nlohmann::json::parse(R"({"swipe_after_ms": 250})"));
  EXPECT_EQ(d.swipe_after_ms, 250);
  EXPECT_TRUE(d.send_verdict);
  EXPECT_THROW(StripeSetup::from_json(nlohmann::json::parse(R"({"track2": 5})")), nlohmann::json::exception);
}

}  // namespace
}  // namespace orva::sim
