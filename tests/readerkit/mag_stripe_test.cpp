// ReadMagCard and WriteMagCard over a real PTY against the simulated
// magnetic-stripe module: command bytes per bank mode, answer collection,
// partial results, time-outs and the cancel string.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "common/hex.h"
#include "readerkit/ORVA_ReaderKit.h"
#include "readerkit/mag_stripe.h"
#include "sim/simulator.h"
#include "sim/stripe_module.h"
#include "tests/support/sim_fixture.h"

namespace {

using orva::hex::bytes;
using orva::test::elapsed_ms;

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const auto kPrefix = bytes("7E 25 40 FF FF FF");
constexpr const char* kTrack2 = "6225880137450000=49121010000012345";
constexpr const char* kTrack3 = "996225880137450000=1561560500050000001012345=000000";

// A track buffer: 256 bytes, zero-filled (or filled with a marker to show
// that it was left untouched).
struct TrackBuffer {
  explicit TrackBuffer(char fill = '\0') { std::memset(bytes, fill, sizeof bytes); }
  std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
  bool untouched(char fill) const {
    for (char c : bytes) {
      if (c != fill) return false;
    }
    return true;
  }
  char bytes[257];
};

class MagStripe : public orva::test::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    orva::sim::StripeSetup setup;
    setup.card = {"%B6225880137450000^TEST/CARD^4912101?", kTrack2, kTrack3};
    stripe_ = orva::sim::StripeModule::install(sim(), setup);
    Set_Bank(0);
    ASSERT_EQ(Open_Com(kPort, 9600), 0);
  }
  void TearDown() override {
    Close_Com();
    Set_Bank(0);
    SimFixture::TearDown();
  }
  template <class F>
  void stripe(F&& f) {
    sim().with_lock([&](auto&, auto&) { f(*stripe_); });
  }
  std::shared_ptr<orva::sim::StripeModule> stripe_;
};

struct ReadCase {
  int bank;
  int tracks;
  std::vector<std::uint8_t> wire;
};

TEST_F(MagStripe, ReadCommandsCarryTheBankPrefixAndTracksArriveWithoutMarkers) {
  const ReadCase cases[] = {
      {0, 2, bytes("1B 5D 1B 6A")},
      {0, 3, bytes("1B 54 5D 1B 6A")},
      {0, 23, bytes("1B 42 5D 1B 6A")},
      {1, 2, concat({kPrefix, bytes("1B 5D"), kPrefix, bytes("1B 6A")})},
      {1, 3, bytes("7E 25 40 FF FF FF 1B 54 5D 7E 25 40 FF FF FF 1B 6A")},
      {1, 23, concat({kPrefix, bytes("1B 42 5D"), kPrefix, bytes("1B 6A")})},
      {2, 2, bytes("1B 5D 1B 6A")},
      {3, 3, bytes("1B 54 5D 1B 6A")},
  };
  for (const auto& c : cases) {
    clear_traffic();
    Set_Bank(c.bank);
    TrackBuffer t2, t3;
    EXPECT_EQ(ReadMagCard(c.tracks, 5, t2.bytes, t3.bytes), 0) << c.bank << "/" << c.tracks;
    EXPECT_EQ(sent_to_reader(c.wire.size()), c.wire) << c.bank << "/" << c.tracks;
    EXPECT_EQ(t2.text(), c.tracks == 3 ? "" : kTrack2) << c.bank << "/" << c.tracks;
    EXPECT_EQ(t3.text(), c.tracks == 2 ? "" : kTrack3) << c.bank << "/" << c.tracks;
  }
}

TEST_F(MagStripe, Track2AnswerWithFieldSeparatorAndVerdictGivesItsNineCharacters) {
  stripe([](auto& s) { s.set_tracks({"", "12=34=567", ""}); });
  TrackBuffer t2, t3('x');
  EXPECT_EQ(ReadMagCard(2, 10, t2.bytes, nullptr), 0);
  EXPECT_EQ(sent_by_reader(), bytes("1B 73 31 32 3D 33 34 3D 35 36 37 3F 1C 1B 30 70"));
  EXPECT_EQ(t2.text(), "12=34=567");
  EXPECT_TRUE(t3.untouched('x'));
}

struct PartialCase {
  std::set<int> unreadable;
  int result;
  bool track2_copied;
  bool track3_copied;
  const char* verdict;
};

TEST_F(MagStripe, CombinedReadReportsWhichTrackFailedByTheByteTwoBeforeQ) {
  const PartialCase cases[] = {
      {{}, 0, true, true, "1B 30 30 70"},
      {{3}, 2, true, false, "1B 54 30 71"},   // 'T': track 3 failed
      {{2}, 3, false, true, "1B 32 30 71"},   // anything else: track 2 failed
      {{2, 3}, -1, false, false, "1B 42 30 71"},  // 'B': both failed
  };
  for (const auto& c : cases) {
    stripe([&](auto& s) { s.setup().unreadable = c.unreadable; });
    clear_traffic();
    TrackBuffer t2('x'), t3('x');
    EXPECT_EQ(ReadMagCard(23, 5, t2.bytes, t3.bytes), c.result);
    const auto answer = sent_by_reader();
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.end() - 4, answer.end()), bytes(c.verdict));
    if (c.track2_copied) {
      EXPECT_EQ(std::string(t2.bytes, std::strlen(kTrack2)), kTrack2);
      EXPECT_EQ(t2.bytes[std::strlen(kTrack2)], 'x') << "no NUL and nothing more is written";
    } else {
      EXPECT_TRUE(t2.untouched('x'));
    }
    if (c.track3_copied) {
      EXPECT_EQ(std::string(t3.bytes, std::strlen(kTrack3)), kTrack3);
      EXPECT_EQ(t3.bytes[std::strlen(kTrack3)], 'x');
    } else {
      EXPECT_TRUE(t3.untouched('x'));
    }
  }
}

TEST_F(MagStripe, SingleTrackFailureIsMinusOneAndCopiesNothing) {
  stripe([](auto& s) { s.setup().unreadable = {2, 3}; });
  TrackBuffer t2('x'), t3('x');
  EXPECT_EQ(ReadMagCard(2, 5, t2.bytes, t3.bytes), -1);
  EXPECT_EQ(ReadMagCard(3, 5, t2.bytes, t3.bytes), -1);
  EXPECT_TRUE(t2.untouched('x'));
  EXPECT_TRUE(t3.untouched('x'));
  EXPECT_EQ(sent_to_reader(9), bytes("1B 5D 1B 6A 1B 54 5D 1B 6A")) << "no cancel after a 'q'";
}

TEST_F(MagStripe, SilentFirstByteSendsTheCancelStringAfterTheTimeOut) {
  stripe([](auto& s) { s.setup().swipe_after_ms = std::nullopt; });
  TrackBuffer t2, t3;
  int rc = 0;
  auto ms = elapsed_ms([&] { rc = ReadMagCard(2, 1, t2.bytes, t3.bytes); });
  EXPECT_EQ(rc, -3);
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 1500);
  EXPECT_EQ(sent_to_reader(6), bytes("1B 5D 1B 6A 1B 30"));

  clear_traffic();
  Set_Bank(1);
  ms = elapsed_ms([&] { rc = ReadMagCard(23, 1, t2.bytes, t3.bytes); });
  EXPECT_EQ(rc, -3);
  EXPECT_GE(ms, 1000);
  EXPECT_EQ(sent_to_reader(25), concat({kPrefix, bytes("1B 42 5D"), kPrefix, bytes("1B 6A"), kPrefix,
                                        bytes("1B 30")}));
  stripe([](auto& s) {
    EXPECT_EQ(s.commands().back(), orva::sim::StripeCommand::kReset);
    EXPECT_FALSE(s.armed());
  });
}

TEST_F(MagStripe, TimeOutZeroWaitsForTheSwipeWithoutLimit) {
  stripe([](auto& s) { s.setup().swipe_after_ms = 1100; });
  TrackBuffer t2, t3;
  EXPECT_EQ(ReadMagCard(2, 0, t2.bytes, t3.bytes), 0);
  EXPECT_EQ(t2.text(), kTrack2);
}

struct RawCase {
  const char* name;
  std::vector<std::uint8_t> answer;
  int tracks;
  int result;
  const char* track2;
  const char* track3;
};

TEST_F(MagStripe, UnusualAnswers) {
  std::vector<std::uint8_t> long_answer = bytes("1B 73");
  long_answer.resize(300, '1');
  const RawCase cases[] = {
      {"first byte not ESC", bytes("06 73 31 3F 1C 1B 30 70"), 2, -4, "", ""},
      {"answer ended by the gap", bytes("1B 73 31 32 3F 1C"), 2, 0, "12", ""},
      {"segments are concatenated", bytes("1B 73 31 32 3F 73 33 34 3F 1C 1B 30 70"), 2, 0, "1234", ""},
      {"track 3 alone", bytes("1B 41 39 39 3F 1C 1B 30 30 70"), 3, 0, "", "99"},
      {"unended track runs to the end", bytes("1B 73 31 32"), 2, 0, "12", ""},
      {"combined, track 2 ends where track 3 starts",
       bytes("1B 73 31 32 41 33 34 3F 1C 1B 30 30 70"), 23, 0, "12", "34"},
      {"combined ESC q: no marker to read", bytes("1B 71"), 23, -1, "", ""},
      {"answer overflowing 256 bytes", long_answer, 2, -1, "", ""},
  };
  for (const auto& c : cases) {
    stripe([&](auto& s) { s.setup().raw_answer = c.answer; });
    clear_traffic();
    TrackBuffer t2, t3;
    EXPECT_EQ(ReadMagCard(c.tracks, 2, t2.bytes, t3.bytes), c.result) << c.name;
    EXPECT_EQ(t2.text(), c.track2) << c.name;
    EXPECT_EQ(t3.text(), c.track3) << c.name;
    const std::size_t command = c.tracks == 2 ? 4 : 5;
    EXPECT_EQ(sent_to_reader(command).size(), command) << c.name << ": no cancel";
  }
}

TEST_F(MagStripe, InvalidSelectorNullBufferAndClosedPortSendNothing) {
  TrackBuffer t2, t3;
  EXPECT_EQ(ReadMagCard(1, 5, t2.bytes, t3.bytes), -1);
  EXPECT_EQ(ReadMagCard(123, 5, t2.bytes, t3.bytes), -1);
  EXPECT_EQ(ReadMagCard(2, 5, nullptr, t3.bytes), -1);
  EXPECT_EQ(ReadMagCard(23, 5, t2.bytes, nullptr), -1);
  EXPECT_EQ(WriteMagCard(1, 5, "1", "2"), -1);
  EXPECT_EQ(WriteMagCard(3, 5, "1", nullptr), -1);
  EXPECT_TRUE(sent_to_reader().empty());

  Close_Com();
  EXPECT_EQ(ReadMagCard(2, 5, t2.bytes, t3.bytes), -2);
  EXPECT_EQ(WriteMagCard(2, 5, "12", nullptr), -2);
}

struct WriteCase {
  int bank;
  int tracks;
  const char* track2;
  const char* track3;
  std::vector<std::uint8_t> wire;
};

TEST_F(MagStripe, WriteCommandsAndTheirAcknowledgements) {
  const WriteCase cases[] = {
      {0, 2, "12=34=567", nullptr, bytes("1B 74 31 32 3D 33 34 3D 35 36 37 1D 1B 5C 1B 6A")},
      {0, 3, nullptr, "99=1", bytes("1B 74 41 39 39 3D 31 1D 1B 5C 1B 6A")},
      {0, 23, "12", "34", bytes("1B 74 31 32 41 33 34 1D 1B 5C 1B 6A")},
      {1, 2, "12", nullptr, concat({kPrefix, bytes("1B 74 31 32 1D 1B 5C"), kPrefix, bytes("1B 6A")})},
      {1, 23, "12", "34",
       concat({kPrefix, bytes("1B 74 31 32 41 33 34 1D 1B 5C"), kPrefix, bytes("1B 6A")})},
  };
  for (const auto& c : cases) {
    clear_traffic();
    stripe([](auto& s) { s.clear_log(); });
    Set_Bank(c.bank);
    EXPECT_EQ(WriteMagCard(c.tracks, 5, c.track2, c.track3), 0) << c.bank << "/" << c.tracks;
    EXPECT_EQ(sent_to_reader(c.wire.size()), c.wire) << c.bank << "/" << c.tracks;
    stripe([&](auto& s) {
      ASSERT_EQ(s.writes().size(), 1u);
      EXPECT_EQ(s.writes()[0].track2, c.track2 ? c.track2 : "");
      EXPECT_EQ(s.writes()[0].track3, c.track3 ? c.track3 : "");
    });
  }
  stripe([](auto& s) { EXPECT_EQ(s.setup().card.track2, "12"); });
}

TEST_F(MagStripe, WriteFailuresAndPartialResults) {
  struct Case {
    int tracks;
    std::set<int> unwritable;
    int result;
  };
  const Case cases[] = {
      {2, {2}, -1}, {3, {3}, -1}, {2, {3}, 0},
      {23, {3}, 2}, {23, {2}, 3}, {23, {2, 3}, -1}, {23, {}, 0},
  };
  for (const auto& c : cases) {
    stripe([&](auto& s) { s.setup().unwritable = c.unwritable; });
    EXPECT_EQ(WriteMagCard(c.tracks, 5, "12", "34"), c.result) << c.tracks;
  }
}

TEST_F(MagStripe, WriteWithoutAcknowledgementSendsTheCancelString) {
  stripe([](auto& s) { s.setup().swipe_after_ms = std::nullopt; });
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = WriteMagCard(2, 1, "12", nullptr); });
  EXPECT_EQ(rc, -3);
  EXPECT_GE(ms, 1000);
  EXPECT_EQ(sent_to_reader(11), bytes("1B 74 31 32 1D 1B 5C 1B 6A 1B 30"));
}

TEST_F(MagStripe, WriteCommandMustFitItsBuffer) {
  struct Case {
    int bank;
    int tracks;
    std::size_t len2;
    std::size_t len3;
    int result;
  };
  const Case cases[] = {
      {0, 23, 100, 148, 0}, {0, 23, 100, 149, -1},
      {1, 23, 100, 136, 0}, {1, 23, 100, 137, -1},
      {0, 2, 249, 0, 0},    {0, 2, 250, 0, -1},
      {1, 2, 237, 0, 0},    {1, 2, 238, 0, -1},
      {0, 3, 0, 248, 0},    {0, 3, 0, 249, -1},
      {0, 2, 5000, 0, -1},
  };
  for (const auto& c : cases) {
    clear_traffic();
    Set_Bank(c.bank);
    const std::string t2(c.len2, '1'), t3(c.len3, '2');
    EXPECT_EQ(WriteMagCard(c.tracks, 5, t2.c_str(), t3.c_str()), c.result)
        << c.bank << "/" << c.tracks << "/" << c.len2 << "+" << c.len3;
    if (c.result == 0) {
      EXPECT_EQ(sent_to_reader(256).size(), 256u);
    } else {
      // Give a wrongly sent command time to arrive before looking.
      sim().recorder().wait_to_reader(1, 100);
      EXPECT_TRUE(sim().recorder().to_reader().empty());
    }
  }
}

struct ExtractCase {
  const char* answer;
  int tracks;
  const char* track2;
  const char* track3;
};

TEST(StripeExtraction, FollowsTheStartAndEndCharactersOfTheSelector) {
  const ExtractCase cases[] = {
      {"\x1Bs12?\x1C\x1B" "0p", 2, "12", ""},
      {"\x1Bs12A34?\x1C", 2, "12A34", ""},   // selector 2: 'A' is data
      {"\x1Bs12A34?\x1C", 3, "", "34"},
      {"\x1Bs12A34?\x1C", 23, "12", "34"},
      {"\x1Bs12?\x1C\x1BT0q", 23, "12?\x1C\x1BT0q", ""},  // no 'A': track 2 runs on
      {"\x1Bs1?s2?", 2, "12", ""},
      {"\x1B" "A", 3, "", ""},
  };
  for (const auto& c : cases) {
    const std::string_view a(c.answer);
    const auto found = orva::readerkit::extract_tracks(
        {reinterpret_cast<const std::uint8_t*>(a.data()), a.size()}, c.tracks);
    EXPECT_EQ(found.track2, c.track2) << c.answer;
    EXPECT_EQ(found.track3, c.track3) << c.answer;
  }
}

}  // namespace
