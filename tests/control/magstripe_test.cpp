// The control's magnetic-stripe commands and operations against the simulated stripe module
// over a real PTY: command bytes, answer collection and parsing, results,
// cancel, and log lines with the track data masked.
#include "control/link/magstripe.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/hex.h"
#include "control/link/ic_commands.h"
#include "control/operations/stripe_sessions.h"
#include "platform/clock.h"
#include "sim/stripe_module.h"
#include "tests/control/link_fixture.h"
#include "tests/support/slack.h"

namespace orva::control {
namespace {

using hex::bytes;
using test::control_pump;
using test::elapsed_ms;
using test::PumpedAction;
using test::slack_ms;
using Lines = std::vector<std::string>;

const std::string kTrack1 = "B6222021234567890^ZHANG/SAN^25121010000012300000000";
const std::string kTrack2 = "6222021234567890=25121010000012300000";  // 37 characters
const std::string kTrack3 =
    "996222021234567890=1561560000000000000003000000214000025121=000000000000=000000000000=00000000";
const std::string kPan = "6222021234567890";
// Track 3 as the log shows it.
const std::string kTrack3Masked =
    "996222********7890=****************************************=************=************=********";

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class MagStripeTest : public test::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    sim::StripeSetup setup;
    setup.card = {kTrack1, kTrack2, kTrack3};
    stripe_ = sim::StripeModule::install(sim(), setup);
  }
  template <class F>
  void stripe(F&& f) {
    sim().with_lock([&](auto&, auto&) { f(*stripe_); });
  }
  void raw_answer(std::vector<std::uint8_t> answer) {
    stripe([&](sim::StripeModule& s) { s.setup().raw_answer = std::move(answer); });
  }
  void swipe_never() {
    stripe([](sim::StripeModule& s) { s.setup().swipe_after_ms = std::nullopt; });
  }
  // Whether the module holds a read or write command (the host waits for
  // the swipe then).
  std::function<bool()> stripe_armed() {
    return [this] {
      bool armed = false;
      stripe([&](sim::StripeModule& s) { armed = s.armed(); });
      return armed;
    };
  }
  sim::StripeTracks card() {
    sim::StripeTracks t;
    stripe([&](sim::StripeModule& s) { t = s.setup().card; });
    return t;
  }
  // Opens the link for the module, without traffic or lines to look at.
  void open_for_stripe() {
    ASSERT_EQ(OpenMagCom(kPort, 9600, 5), 0);
    ASSERT_EQ(sent_to_reader(3).size(), 3u);
    clear_traffic();
    log_.clear();
  }
  void expect_no_secrets() {
    const std::string all = log_.contents();
    EXPECT_EQ(all.find(kPan), std::string::npos) << "a full PAN in the log";
    EXPECT_EQ(all.find("25121010000012300000"), std::string::npos) << "track 2 data in the log";
    EXPECT_EQ(all.find("ZHANG"), std::string::npos) << "track 1 data in the log";
  }

  std::shared_ptr<sim::StripeModule> stripe_;
  std::string t1_ = "x", t2_ = "x", t3_ = "x";
};

const auto kSelectStripe = bytes("1B 25 42");
const auto kLeaveStripe = bytes("1B 25 42 1B 25 41");
const auto kReset = bytes("1B 30");

TEST_F(MagStripeTest, ReadTrack2) {
  EXPECT_EQ(MAG_ReadMagCard(kPort, 9600, 2, 5, t1_, t2_, t3_), 0);
  EXPECT_EQ(t2_, kTrack2);
  EXPECT_EQ(t1_, "");
  EXPECT_EQ(t3_, "");
  const auto wire = cat({kSelectStripe, bytes("1B 5D 1B 6A"), kLeaveStripe});
  EXPECT_EQ(sent_to_reader(wire.size()), wire);
  EXPECT_EQ(m_hCom, -1);
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_EQ(log_lines(),
            (Lines{"INFO : MAG_ReadMagCard start", "DEBUG: [OpenMagCom]iCom=1",
                   "DEBUG: read track2,Respbuf=\x1Bs622202******7890=********************?\x1C\x1B" "0p",
                   "DEBUG: [MAG_ReadMagCard]Trk1Data:",
                   "DEBUG: [MAG_ReadMagCard]Trk2Data:622202******7890=********************",
                   "DEBUG: [MAG_ReadMagCard]Trk3Data:", "INFO : [CloseMagCom]Close Serial"}));
  expect_no_secrets();
}

TEST_F(MagStripeTest, ReadTrack3AndTheModeAliases) {
  EXPECT_EQ(MAG_ReadMagCard(kPort, 9600, 13, 5, t1_, t2_, t3_), 0);
  EXPECT_EQ(t3_, kTrack3);
  EXPECT_EQ(t2_, "");
  const auto wire = cat({kSelectStripe, bytes("1B 54 5D 1B 6A"), kLeaveStripe});
  EXPECT_EQ(sent_to_reader(wire.size()), wire);
  clear_traffic();

  EXPECT_EQ(MAG_ReadMagCard(kPort, 9600, 12, 5, t1_, t2_, t3_), 0);
  EXPECT_EQ(t2_, kTrack2);
  EXPECT_EQ(t3_, "");
  EXPECT_TRUE(log_.has("DEBUG: read track3,Respbuf=\x1B" "A" + kTrack3Masked + "?\x1C\x1B" "0*p"));
  expect_no_secrets();
}

TEST_F(MagStripeTest, ReadTracks2And3WithThePrepareStringAndTheEcho) {
  EXPECT_EQ(MAG_ReadMagCard(kPort, 9600, 23, 5, t1_, t2_, t3_), 0);
  EXPECT_EQ(t2_, kTrack2);
  EXPECT_EQ(t3_, kTrack3);
  EXPECT_EQ(t1_, "");
  const auto wire =
      cat({kSelectStripe, bytes("1B 4C 1B 4E 1B 42 34"), bytes("1B 42 5D"), bytes("1B 6A"), kLeaveStripe});
  EXPECT_EQ(sent_to_reader(wire.size()), wire);
  const std::string resp = "\x1Bs622202******7890=********************A" + kTrack3Masked + "?\x1C";
  EXPECT_TRUE(log_.has("DEBUG: read track2and3,Respbuf=" + resp));
  EXPECT_TRUE(log_.has("DEBUG: [ReadMagCard]Resp=" + resp));
  EXPECT_TRUE(log_.has("DEBUG: [ReadMagCard]BufEcho=\x1B" "0*p"));
  expect_no_secrets();
}

TEST_F(MagStripeTest, ReadThreeTracks) {
  EXPECT_EQ(MAG_ReadMagCard(kPort, 9600, 123, 5, t1_, t2_, t3_), 0);
  EXPECT_EQ(t1_, kTrack1);
  EXPECT_EQ(t2_, kTrack2);
  EXPECT_EQ(t3_, kTrack3);
  const auto wire = cat({kSelectStripe, bytes("1B 46 5D 1B 6A"), kLeaveStripe});
  EXPECT_EQ(sent_to_reader(wire.size()), wire);
  EXPECT_TRUE(log_.has("DEBUG: Timeout=5 sec"));
  EXPECT_TRUE(log_.has("DEBUG: [ReadMagCard]Ret=1"));
  EXPECT_TRUE(log_.has("DEBUG: [MAG_ReadMagCard]Trk1Data:B622202******7890^*********^" + std::string(23, '*')));
  expect_no_secrets();
}

TEST_F(MagStripeTest, UnreadableTrackKeepsItsMarkerWithoutData) {
  stripe([](sim::StripeModule& s) { s.setup().unreadable = {3}; });
  EXPECT_EQ(MAG_ReadMagCard(kPort, 9600, 123, 5, t1_, t2_, t3_), 0) << "no 'q' failure for three tracks";
  EXPECT_EQ(t2_, kTrack2);
  EXPECT_EQ(t3_, "");
  EXPECT_EQ(t1_, kTrack1);

  stripe([](sim::StripeModule& s) { s.setup().unreadable = {2}; });
  EXPECT_EQ(MAG_ReadMagCard(kPort, 9600, 2, 5, t1_, t2_, t3_), -1) << "the module answered 'q'";
}

struct ParseCase {
  const char* name;
  int mode;
  std::vector<std::uint8_t> answer;
  int result;
  std::string t1, t2, t3;
};

class MagParseTest : public MagStripeTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(MagParseTest, Answers) {
  const auto& c = GetParam();
  raw_answer(c.answer);
  open_for_stripe();
  EXPECT_EQ(ReadMagCard(c.mode, 2, t1_, t2_, t3_), c.result);
  if (c.result == 0) {
    EXPECT_EQ(t1_, c.t1);
    EXPECT_EQ(t2_, c.t2);
    EXPECT_EQ(t3_, c.t3);
  } else {
    EXPECT_EQ(t2_, "x") << "outputs untouched";
  }
}

std::vector<std::uint8_t> esc(std::string_view rest) { return cat({{0x1B}, text_bytes(rest)}); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MagParseTest,
    ::testing::Values(
        ParseCase{"Track2", 2, cat({esc("s1234=5678?"), esc("p")}), 0, "", "1234=5678", ""},
        ParseCase{"Track2Failed", 2, esc("q"), -1, "", "", ""},
        ParseCase{"NotEscape", 2, text_bytes("s1234?\x1Bp"), -4, "", "", ""},
        ParseCase{"Track2Appended", 2, cat({esc("s12?s34?"), esc("p")}), 0, "", "1234", ""},
        ParseCase{"Track2Unterminated", 2, esc("s1234"), 0, "", "1234", ""},
        ParseCase{"Track3", 3, cat({esc("A9912=34?\x1C"), esc("00p")}), 0, "", "", "9912=34"},
        ParseCase{"Track3Failed", 3, esc("T0q"), -1, "", "", ""},
        // Two tracks: a '?' ends track 2 only when FS follows it.
        ParseCase{"TwoTracks", 23, esc("s12?34A56?\x1C"), 0, "", "12?34", "56"},
        // The answer of two tracks ends at the first FS.
        ParseCase{"TwoTracksEndedByFs", 23, esc("s12?\x1C" "A56?\x1C"), 0, "", "12", ""},
        ParseCase{"TwoTracksFailureIsNotReported", 23, esc("s?\x1C" "A?\x1C"), 0, "", "", ""},
        ParseCase{"ThreeTracks", 123, cat({esc("s11A22%B33?\x1C"), esc("00p")}), 0, "B33", "11", "22"},
        ParseCase{"ThreeTracksEachEnded", 123, cat({esc("s11?\x1C" "A2?2?\x1C%33?\x1C"), esc("00p")}), 0, "33",
                  "11", "2?2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MagStripeTest, AnswersAreCollectedUpToTheirBuffers) {
  // 400 bytes without an end: the first 300 are the answer, 298 of them
  // track 2, which keeps its first 255 characters.
  raw_answer(cat({esc("s"), std::vector<std::uint8_t>(398, '7')}));
  open_for_stripe();
  EXPECT_EQ(ReadMagCard(2, 2, t1_, t2_, t3_), 0);
  EXPECT_EQ(t2_, std::string(kMaxTrackText, '7'));

  // A write answer longer than 256 bytes: its 'q' is never seen.
  raw_answer(cat({esc(std::string(300, '0')), text_bytes("B0q")}));
  EXPECT_EQ(WriteMagCard(23, 2, "", "12", "34"), 0);
  raw_answer(cat({esc(std::string(250, '0')), text_bytes("B0q")}));
  EXPECT_EQ(WriteMagCard(23, 2, "", "12", "34"), -1);
}

TEST_F(MagStripeTest, NoSwipeWithinTheTimeOutResetsTheModule) {
  swipe_never();
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = MAG_ReadMagCard(kPort, 9600, 2, 1, t1_, t2_, t3_); });
  EXPECT_EQ(rc, -3);
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 1300);
  const auto wire = cat({kSelectStripe, bytes("1B 5D 1B 6A"), kReset, kLeaveStripe});
  EXPECT_EQ(sent_to_reader(wire.size()), wire);
  EXPECT_EQ(m_hCom, -1);
  EXPECT_TRUE(log_.has("DEBUG: [MAG_ReadMagCard]Trk2Data:*")) << "the caller's text, masked";
}

TEST_F(MagStripeTest, SwipeWaitWithoutTimeOutEndsOnlyByTheAbort) {
  swipe_never();
  int rc = 0;
  long long ms = 0;
  // A host on the waiting thread: the abort arrives 1500 ms into the swipe
  // wait and runs in the pump hook, as the container's abort method does.
  // Timed from before the command goes out, so that the wait cannot look
  // shorter than the delay.
  ms = elapsed_ms([&] {
    PumpedAction host(control_pump(), stripe_armed(), [] { PBOC20_TAVO_Break(1, 9600); }, 1500);
    rc = MAG_ReadMagCard(kPort, 9600, 123, 0, t1_, t2_, t3_);
  });
  EXPECT_EQ(rc, 11);
  EXPECT_GE(ms, 1500) << "a time-out of 0 has no limit";
  EXPECT_LT(ms, 1500 + slack_ms(200));
  EXPECT_FALSE(cancelFlg) << "the read clears the flag it ended on";
  EXPECT_EQ(m_hCom, -1);
  // The Break went out on the open link, which it closed: nothing follows it.
  const auto wire = cat({kSelectStripe, bytes("1B 46 5D 1B 6A"), kReset, kLeaveStripe});
  EXPECT_EQ(sent_to_reader(wire.size() + 1), wire);
  const auto lines = log_lines();
  const Lines tail(lines.end() - 9, lines.end());
  EXPECT_EQ(tail, (Lines{"WARN : [PBOC20_TAVO_Break]Find serial has ready opened, close it now!",
                         "WARN : [PBOC20_TAVO_Break]SendData [\x1B" "0]iRet= 6", "INFO : Close Serial",
                         "DEBUG: [MagRecvCom]cancelFlg=true", "DEBUG: [ReadMagCard]Ret=-1",
                         "DEBUG: [ReadMagCard]cancelFlg=true", "DEBUG: [MAG_ReadMagCard]Trk1Data:*",
                         "DEBUG: [MAG_ReadMagCard]Trk2Data:*", "DEBUG: [MAG_ReadMagCard]Trk3Data:*"}));
}

TEST_F(MagStripeTest, OpenAndModeResults) {
  EXPECT_EQ(MAG_ReadMagCard(17, 9600, 2, 1, t1_, t2_, t3_), -1);
  EXPECT_TRUE(log_.has("DEBUG: [OpenMagCom]iRet=-1"));
  unplug(4);
  EXPECT_EQ(MAG_ReadMagCard(4, 9600, 2, 1, t1_, t2_, t3_), -2);
  EXPECT_EQ(MAG_WriteMagCard(4, 9600, 2, 1, "", "1", ""), -2);
  EXPECT_TRUE(sent_to_reader(0).empty());

  EXPECT_EQ(MAG_ReadMagCard(kPort, 9600, 1, 1, t1_, t2_, t3_), -1102);
  EXPECT_EQ(MAG_WriteMagCard(kPort, 9600, 1, 1, "", "1", ""), -1102);
  const auto wire = cat({kSelectStripe, kLeaveStripe, kSelectStripe, kLeaveStripe});
  EXPECT_EQ(sent_to_reader(wire.size()), wire);
  clear_traffic();

  // Modes without tracks do nothing and succeed.
  EXPECT_EQ(MAG_ReadMagCard(kPort, 9600, 5, 1, t1_, t2_, t3_), 0);
  EXPECT_EQ(MAG_WriteMagCard(kPort, 9600, 5, 1, "", "1", ""), 0);
  const auto nothing = cat({kSelectStripe, kLeaveStripe, kSelectStripe, kLeaveStripe});
  EXPECT_EQ(sent_to_reader(nothing.size()), nothing);
}

TEST_F(MagStripeTest, OpenClosesALinkLeftOpen) {
  ASSERT_EQ(PBOC20_TAVO_OpenCOM(kPort, 9600, 5), 0);
  ASSERT_EQ(sent_to_reader(4).size(), 4u);
  clear_traffic();
  log_.clear();
  EXPECT_EQ(OpenMagCom(kPort, 9600, 5), 0);
  EXPECT_EQ(sent_to_reader(9), cat({kLeaveStripe, kSelectStripe}));
  EXPECT_EQ(log_lines(), (Lines{"WARN : OpenMagCom() Find serial has ready opened, close it now!",
                                "INFO : [CloseMagCom]Close Serial", "DEBUG: [OpenMagCom]iCom=1"}));
  EXPECT_EQ(CloseMagCom(), 0);
  EXPECT_EQ(CloseMagCom(), -1) << "link no longer open";
}

TEST_F(MagStripeTest, WriteTrack2) {
  EXPECT_EQ(MAG_WriteMagCard(kPort, 9600, 2, 5, "", "1234567890123456=2512", ""), 0);
  const auto wire =
      cat({kSelectStripe, bytes("1B 74"), text_bytes("1234567890123456=2512"), bytes("1D 1B 5C 1B 6A"), kLeaveStripe});
  EXPECT_EQ(sent_to_reader(wire.size()), wire);
  EXPECT_EQ(card().track2, "1234567890123456=2512");
  EXPECT_EQ(log_lines(), (Lines{"INFO : MAG_WriteMagCard start", "DEBUG: [OpenMagCom]iCom=1",
                                "DEBUG: [MAG_WriteMagCard]Trk1Data:",
                                "DEBUG: [MAG_WriteMagCard]Trk2Data:123456******3456=****",
                                "DEBUG: [MAG_WriteMagCard]Trk3Data:", "DEBUG: write track2,recvbuf=\x1B" "0p",
                                "INFO : [CloseMagCom]Close Serial"}));
}

TEST_F(MagStripeTest, WriteCommandsByMode) {
  open_for_stripe();
  EXPECT_EQ(WriteMagCard(3, 5, "t1", "t2", "333"), 0);
  EXPECT_EQ(WriteMagCard(23, 5, "t1", "22", "333"), 0);
  EXPECT_EQ(WriteMagCard(123, 5, "1", "22", "333"), 0);
  const auto wire = cat({bytes("1B 74 41 33 33 33 1D 1B 5C 1B 6A"), bytes("1B 74 32 32 41 33 33 33 1D 1B 5C 1B 6A"),
                         bytes("1B 74 32 32 41 33 33 33 25 31 1D 1B 5C 1B 6A")});
  EXPECT_EQ(sent_to_reader(wire.size()), wire);
  EXPECT_EQ(card().track1, "1");
  EXPECT_TRUE(log_.has("DEBUG: write track3,recvbuf=\x1B" "0*p"));
  EXPECT_TRUE(log_.has("DEBUG: write track2and3,recvbuf=\x1B" "0*p"));
  EXPECT_TRUE(log_.has("DEBUG: [WriteMagCard]CmdHeadLen:0"));
  EXPECT_TRUE(log_.has("DEBUG: [WriteMagCard]len:15"));
  // The dump of the command shows the framing, the track data masked.
  EXPECT_TRUE(log_.has("DEBUG: [WriteMagCard]buf_cmd:"));
  EXPECT_TRUE(log_.has("1B 74 2A 2A 41 2A 2A 2A 25 2A 1D 1B 5C 1B 6A "));
}

struct LengthCase {
  const char* name;
  int mode;
  std::size_t t1, t2, t3;
  int result;
};

class MagLengthTest : public MagStripeTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(MagLengthTest, LimitsAreCheckedBeforeAnythingIsWritten) {
  const auto& c = GetParam();
  const std::string t1(c.t1, '1'), t2(c.t2, '2'), t3(c.t3, '3');
  EXPECT_EQ(MAG_WriteMagCard(kPort, 9600, c.mode, 5, t1, t2, t3), c.result);
  const auto writes = sim().with_lock([&](auto&, auto&) { return stripe_->writes().size(); });
  EXPECT_EQ(writes, c.result == 0 ? 1u : 0u);
  if (c.result != 0) {
    const auto wire = cat({kSelectStripe, kLeaveStripe});
    EXPECT_EQ(sent_to_reader(wire.size()), wire);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MagLengthTest,
    ::testing::Values(LengthCase{"Track2Of37", 2, 0, 37, 0, 0}, LengthCase{"Track2Of38", 2, 0, 38, 0, -1002},
                      LengthCase{"Track3Of104", 3, 0, 0, 104, 0}, LengthCase{"Track3Of105", 3, 0, 0, 105, -1003},
                      LengthCase{"TwoTracksLongTrack2", 23, 0, 38, 105, -1002},
                      LengthCase{"TwoTracksLongTrack3", 23, 0, 37, 105, -1003},
                      LengthCase{"ThreeTracksLongTrack1", 123, 77, 38, 105, -1001},
                      LengthCase{"ThreeTracksLongTrack2", 123, 76, 38, 0, -1002},
                      LengthCase{"ThreeTracksAtTheLimits", 123, 76, 37, 104, 0},
                      LengthCase{"Track2IgnoresTrack1", 12, 500, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteFailure {
  const char* name;
  int mode;
  std::set<int> unwritable;
  int result;
};

class MagWriteFailureTest : public MagStripeTest, public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(MagWriteFailureTest, ByTheByteBeforeTheFinalQ) {
  const auto& c = GetParam();
  stripe([&](sim::StripeModule& s) { s.setup().unwritable = c.unwritable; });
  EXPECT_EQ(MAG_WriteMagCard(kPort, 9600, c.mode, 5, "1", "2", "3"), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MagWriteFailureTest,
    ::testing::Values(WriteFailure{"Track2", 2, {2}, -1}, WriteFailure{"Track3", 3, {3}, -1},
                      WriteFailure{"TwoTracksB", 23, {2, 3}, -1}, WriteFailure{"TwoTracksT", 23, {3}, -2},
                      WriteFailure{"TwoTracksOther", 23, {2}, -3}, WriteFailure{"ThreeTracksB", 123, {1, 3}, -1},
                      WriteFailure{"ThreeTracksT", 123, {3}, -3}, WriteFailure{"ThreeTracksF", 123, {1}, -4},
                      WriteFailure{"ThreeTracksOther", 123, {2}, -2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MagStripeTest, WriteTimeOutAndCancel) {
  swipe_never();
  open_for_stripe();
  int rc = 0;
  auto ms = elapsed_ms([&] { rc = WriteMagCard(2, 1, "", "12", ""); });
  EXPECT_EQ(rc, -3);
  EXPECT_GE(ms, 1000);
  EXPECT_EQ(sent_to_reader(11), cat({bytes("1B 74 31 32 1D 1B 5C 1B 6A"), kReset}));
  EXPECT_EQ(WriteMagCard(23, 1, "", "12", "34"), -3);

  PumpedAction host(control_pump(), stripe_armed(), [] { PBOC20_TAVO_Break(1, 9600); }, 200);
  ms = elapsed_ms([&] { rc = WriteMagCard(123, 0, "1", "2", "3"); });
  EXPECT_EQ(rc, 11);
  EXPECT_LT(ms, 500);
}

TEST_F(MagStripeTest, TrackTextForTheCardNumber) {
  open_for_stripe();
  std::string text = "old";
  EXPECT_EQ(MAG_ReadTrackText(123, 9, 9, 5, text), 0);
  EXPECT_EQ(text, "0B037" + kTrack2 + "C094" + kTrack3 + "D051" + kTrack1);

  stripe([](sim::StripeModule& s) { s.set_tracks({"\x7F", "\x7F", "\x7F"}); });
  EXPECT_EQ(MAG_ReadTrackText(123, 9, 9, 5, text), 0);
  EXPECT_EQ(text, "0B000C000D000");

  stripe([](sim::StripeModule& s) { s.set_tracks({"", "1234=5678", "\x7F"}); });
  EXPECT_EQ(MAG_ReadTrackText(23, 9, 9, 5, text), 0);
  EXPECT_EQ(text, "0B0091234=5678C000D000");

  swipe_never();
  text = "old";
  EXPECT_EQ(MAG_ReadTrackText(2, 9, 9, 1, text), -3);
  EXPECT_EQ(text, "old");
  EXPECT_TRUE(log_.has("DEBUG: [ReadMagCard]iRet=-3"));
}

}  // namespace
}  // namespace orva::control
