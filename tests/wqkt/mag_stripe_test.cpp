// The four stripe functions of WQKT_API over the serial port (a PTY) and the
// simulated HID device: command bytes, the serial read's late "\ej", write
// polls, verdicts, cancel strings and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/wqkt/wqkt_fixture.h"
#include "wqkt/WQKT_API.h"

namespace {

using orva::hex::bytes;
using orva::test::Bytes;
using orva::test::elapsed_ms;

constexpr int kSerial = 0;
constexpr int kHid = 1;
const std::string kTrack2 = "6222020000000000=49121010000012345";
const std::string kTrack3 = "996222020000000000=1561560500050000001012345=000000";

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes of(const std::string& s) { return Bytes(s.begin(), s.end()); }

class WqktStripe : public orva::test::WqktFixture {
 protected:
  void SetUp() override {
    WqktFixture::SetUp();
    ASSERT_EQ(Sel_Module(kHid, 0), 0);
    forget();
  }
  std::string text(const std::array<unsigned char, 256>& b, int n) {
    return std::string(reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(n));
  }
  void never_swiped() {
    stripe([](auto& s) { s.setup().swipe_after_ms = std::nullopt; });
  }
  void raw_answer(const Bytes& answer) {
    stripe([&](auto& s) { s.setup().raw_answer = answer; });
  }
};

TEST_F(WqktStripe, SerialSingleTrackReadAsksForTheVerdictOnlyAfterTheTrackData) {
  std::array<unsigned char, 256> out{};
  const int n = Mag_ReadSingleTrk(kSerial, 2, out.data(), 5);
  ASSERT_EQ(n, static_cast<int>(kTrack2.size()));
  EXPECT_EQ(text(out, n), kTrack2);
  EXPECT_EQ(out[n], 0x00);  // no terminating NUL written, nothing beyond the track
  EXPECT_EQ(sent_to_reader(4), bytes("1B 5D 1B 6A"));
  EXPECT_EQ(sent_by_reader(), concat({bytes("1B 73"), of(kTrack2), bytes("3F 1C 1B 30 70")}));
  // The verdict request was a write of its own, after the reader's first data.
  const auto events = sim().recorder().events();
  const auto verdict_request = std::find_if(events.begin(), events.end(), [](const auto& e) {
    return e.direction == orva::sim::Direction::kToReader && e.bytes == bytes("1B 6A");
  });
  const auto first_data = std::find_if(events.begin(), events.end(), [](const auto& e) {
    return e.direction == orva::sim::Direction::kFromReader;
  });
  ASSERT_NE(verdict_request, events.end()) << "\\ej was not sent on its own";
  ASSERT_NE(first_data, events.end()) << "the reader sent nothing";
  EXPECT_LT(first_data - events.begin(), verdict_request - events.begin())
      << "the verdict request went out before the track data came";

  forget();
  out.fill(0);
  const int n3 = Mag_ReadSingleTrk(kSerial, 3, out.data(), 5);
  ASSERT_EQ(n3, static_cast<int>(kTrack3.size()));
  EXPECT_EQ(text(out, n3), kTrack3);
  EXPECT_EQ(sent_to_reader(5), bytes("1B 54 5D 1B 6A"));
}

TEST_F(WqktStripe, SerialSingleTrackReadFailures) {
  std::array<unsigned char, 256> out{};
  // The module could not read the track: its verdict ends in 'q'.
  stripe([](auto& s) { s.setup().unreadable = {2}; });
  EXPECT_EQ(Mag_ReadSingleTrk(kSerial, 2, out.data(), 5), -1);
  // An answer that does not start with ESC.
  stripe([](auto& s) { s.setup().unreadable = {}; });
  raw_answer(bytes("73 31 32 3F 1C"));
  EXPECT_EQ(Mag_ReadSingleTrk(kSerial, 2, out.data(), 5), -1);
  EXPECT_EQ(out[0], 0x00);
}

TEST_F(WqktStripe, SerialSingleTrackReadWithoutSwipeCancelsAndGivesMinus4) {
  never_swiped();
  std::array<unsigned char, 256> out{};
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = Mag_ReadSingleTrk(kSerial, 2, out.data(), 1); });
  EXPECT_EQ(rc, -4);
  EXPECT_GE(ms, 990);
  EXPECT_EQ(sent_to_reader(4), bytes("1B 5D 1B 30"));
}

TEST_F(WqktStripe, SerialSingleTrackWriteSucceedsWhenTheVerdictComesAtTheThirdPoll) {
  stripe([](auto& s) { s.setup().swipe_after_ms = 2500; });
  const Bytes data = of("123456789");
  EXPECT_EQ(Mag_WriteSingleTrk(kSerial, 2, 9, data.data(), 3), 0);
  EXPECT_EQ(sent_to_reader(17), concat({bytes("1B 74"), data, bytes("1D 1B 5C 1B 6A 1B 6A 1B 6A")}));
  stripe([&](auto& s) { EXPECT_EQ(s.setup().card.track2, "123456789"); });
}

TEST_F(WqktStripe, SerialSingleTrackWriteWithoutVerdictPollsTTimesThenCancels) {
  never_swiped();
  const Bytes data = of("123456789");
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = Mag_WriteSingleTrk(kSerial, 2, 9, data.data(), 3); });
  EXPECT_EQ(rc, -4);
  EXPECT_GE(ms, 2990);
  EXPECT_LT(ms, 3500);
  EXPECT_EQ(sent_to_reader(22), concat({bytes("1B 74"), data, bytes("1D 1B 5C 1B 6A 1B 6A 1B 6A 1B 30")}));
}

TEST_F(WqktStripe, SerialSingleTrackWriteVerdicts) {
  const Bytes data = of("99887766");
  EXPECT_EQ(Mag_WriteSingleTrk(kSerial, 3, 8, data.data(), 3), 0);
  EXPECT_EQ(sent_to_reader(16), concat({bytes("1B 74 41"), data, bytes("1D 1B 5C 1B 6A")}));
  stripe([](auto& s) { s.setup().unwritable = {3}; });
  EXPECT_EQ(Mag_WriteSingleTrk(kSerial, 3, 8, data.data(), 3), -1);
}

TEST_F(WqktStripe, SerialDoubleTrackRead) {
  std::array<unsigned char, 256> t2{}, t3{};
  std::int32_t n2 = -1, n3 = -1;
  EXPECT_EQ(Mag_ReadDoubleTrk(kSerial, &n2, t2.data(), &n3, t3.data(), 5), 0);
  EXPECT_EQ(text(t2, n2), kTrack2);
  EXPECT_EQ(text(t3, n3), kTrack3);
  EXPECT_EQ(sent_to_reader(5), bytes("1B 42 5D 1B 6A"));

  // A failed verdict.
  forget();
  stripe([](auto& s) { s.setup().unreadable = {3}; });
  EXPECT_EQ(Mag_ReadDoubleTrk(kSerial, &n2, t2.data(), &n3, t3.data(), 5), -1);
}

TEST_F(WqktStripe, SerialDoubleTrackReadRefusesAnswersWithoutEscOrMarkers) {
  std::array<unsigned char, 256> t2{}, t3{};
  std::int32_t n2 = -1, n3 = -1;
  raw_answer(bytes("41 73 31 32 33 34 35 36 3F 1C"));
  EXPECT_EQ(Mag_ReadDoubleTrk(kSerial, &n2, t2.data(), &n3, t3.data(), 5), -2);
  raw_answer(bytes("1B 41 31 32 33 34 35 36 3F 1C"));  // no 's'
  EXPECT_EQ(Mag_ReadDoubleTrk(kSerial, &n2, t2.data(), &n3, t3.data(), 5), -2);
  raw_answer(bytes("1B 73 31 3F 1C"));  // not more than 7 bytes
  EXPECT_EQ(Mag_ReadDoubleTrk(kSerial, &n2, t2.data(), &n3, t3.data(), 5), -2);
  EXPECT_EQ(n2, -1);
  EXPECT_EQ(n3, -1);
}

TEST_F(WqktStripe, SerialDoubleTrackReadWithoutFirstByteSendsNoCancel) {
  never_swiped();
  std::array<unsigned char, 256> t2{}, t3{};
  std::int32_t n2 = -1, n3 = -1;
  EXPECT_EQ(Mag_ReadDoubleTrk(kSerial, &n2, t2.data(), &n3, t3.data(), 1), -4);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sent_to_reader(3), bytes("1B 42 5D"));
}

TEST_F(WqktStripe, DoubleTrackWriteSendsOneCommandOverEitherTransport) {
  const Bytes t2 = of("1234"), t3 = of("56789");
  const Bytes command = concat({bytes("1B 74"), t2, bytes("41"), t3, bytes("1D 1B 5C 1B 6A")});
  EXPECT_EQ(Mag_WriteDoubleTrk(kSerial, 4, t2.data(), 5, t3.data(), 3), 0);
  EXPECT_EQ(sent_to_reader(command.size()), command);
  forget();
  EXPECT_EQ(Mag_WriteDoubleTrk(kHid, 4, t2.data(), 5, t3.data(), 3), 0);
  EXPECT_EQ(output_reports(), std::vector<Bytes>{report(command)});
  stripe([&](auto& s) {
    EXPECT_EQ(s.setup().card.track2, "1234");
    EXPECT_EQ(s.setup().card.track3, "56789");
  });
  stripe([](auto& s) { s.setup().unwritable = {2}; });
  EXPECT_EQ(Mag_WriteDoubleTrk(kSerial, 4, t2.data(), 5, t3.data(), 3), -1);
  EXPECT_EQ(Mag_WriteDoubleTrk(kHid, 4, t2.data(), 5, t3.data(), 3), -1);
}

TEST_F(WqktStripe, SerialDoubleTrackWriteWithoutVerdictCancelsAfterTPolls) {
  never_swiped();
  const Bytes t2 = of("1234"), t3 = of("5678");
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = Mag_WriteDoubleTrk(kSerial, 4, t2.data(), 4, t3.data(), 2); });
  EXPECT_EQ(rc, -4);
  EXPECT_GE(ms, 1990);
  EXPECT_EQ(sent_to_reader(20), concat({bytes("1B 74"), t2, bytes("41"), t3, bytes("1D 1B 5C 1B 6A 1B 30")}));
}

TEST_F(WqktStripe, RefusalsSendNothing) {
  std::array<unsigned char, 256> out{};
  const Bytes data(300, '1');
  std::int32_t n2 = 0, n3 = 0;
  for (const int transport : {kSerial, kHid}) {
    SCOPED_TRACE(transport);
    EXPECT_EQ(Mag_ReadSingleTrk(transport, 1, out.data(), 5), -1);
    EXPECT_EQ(Mag_ReadSingleTrk(transport, 23, out.data(), 5), -1);
    EXPECT_EQ(Mag_WriteSingleTrk(transport, 2, 0, data.data(), 5), -1);
    EXPECT_EQ(Mag_WriteSingleTrk(transport, 4, 5, data.data(), 5), -1);
    EXPECT_EQ(Mag_WriteSingleTrk(transport, 2, 250, data.data(), 5), -1);
    EXPECT_EQ(Mag_WriteDoubleTrk(transport, 0, data.data(), 0, data.data(), 5), -1);
    EXPECT_EQ(Mag_WriteDoubleTrk(transport, 200, data.data(), 49, data.data(), 5), -1);
    EXPECT_EQ(Mag_WriteDoubleTrk(transport, -1, data.data(), 5, data.data(), 5), -1);
    EXPECT_EQ(Mag_ReadDoubleTrk(transport, &n2, nullptr, &n3, out.data(), 5), -1);
  }
  // Over HID the command must also fit one send of 255 bytes.
  EXPECT_EQ(Mag_WriteSingleTrk(kHid, 3, 248, data.data(), 5), -1);
  EXPECT_EQ(Mag_WriteDoubleTrk(kHid, 200, data.data(), 48, data.data(), 5), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(sent_to_reader(0).empty());
  EXPECT_TRUE(output_reports().empty());
}

TEST_F(WqktStripe, HidSingleTrackReadJudgesTheWholeAnswer) {
  std::array<unsigned char, 256> out{};
  const int n = Mag_ReadSingleTrk(kHid, 2, out.data(), 5);
  ASSERT_EQ(n, static_cast<int>(kTrack2.size()));
  EXPECT_EQ(text(out, n), kTrack2);
  EXPECT_EQ(output_reports(), std::vector<Bytes>{report(bytes("1B 5D 1B 6A"))});
  EXPECT_EQ(hid().input_reports(),
            std::vector<Bytes>{report(concat({bytes("1B 73"), of(kTrack2), bytes("3F 1C 1B 30 70")}))});

  forget();
  out.fill(0);
  const int n3 = Mag_ReadSingleTrk(kHid, 3, out.data(), 5);
  ASSERT_EQ(n3, static_cast<int>(kTrack3.size()));
  EXPECT_EQ(text(out, n3), kTrack3);
  EXPECT_EQ(output_reports(), std::vector<Bytes>{report(bytes("1B 54 5D 1B 6A"))});
}

TEST_F(WqktStripe, HidSingleTrackReadRefusesMalformedOrFailedAnswers) {
  std::array<unsigned char, 256> out{};
  struct Case {
    const char* name;
    int track;
    Bytes answer;
  };
  const Case cases[] = {
      {"track 3 ends in q", 3, bytes("1B 41 3F 1C 1B 54 30 71")},
      {"track 2 without p", 2, bytes("1B 73 31 32 3F 1C 1B 31 71")},
      {"track 2 without ? FS before the verdict", 2, bytes("1B 73 31 32 33 1B 30 70")},
      {"track 2 with 7F in its third byte", 2, bytes("1B 73 7F 32 3F 1C 1B 30 70")},
      {"not ESC", 2, bytes("1C 73 31 32 3F 1C 1B 30 70")},
  };
  for (const auto& c : cases) {
    raw_answer(c.answer);
    EXPECT_EQ(Mag_ReadSingleTrk(kHid, c.track, out.data(), 5), -1) << c.name;
  }
  raw_answer(bytes("1B 73 31 32 3F 1C 1B 30 70"));
  EXPECT_EQ(Mag_ReadSingleTrk(kHid, 2, out.data(), 5), 2);
}

TEST_F(WqktStripe, HidWithoutAnswerCancelsOverHidAndGivesMinus5) {
  never_swiped();
  std::array<unsigned char, 256> out{};
  std::int32_t n2 = 0, n3 = 0;
  const Bytes data = of("123");
  const std::function<int()> calls[] = {
      [&] { return Mag_ReadSingleTrk(kHid, 2, out.data(), 1); },
      [&] { return Mag_WriteSingleTrk(kHid, 2, 3, data.data(), 1); },
      [&] { return Mag_ReadDoubleTrk(kHid, &n2, out.data(), &n3, out.data(), 1); },
      [&] { return Mag_WriteDoubleTrk(kHid, 3, data.data(), 3, data.data(), 1); },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    forget();
    int rc = 0;
    const auto ms = elapsed_ms([&] { rc = calls[i](); });
    EXPECT_EQ(rc, -5) << i;
    EXPECT_GE(ms, 990) << i;
    const auto reports = wait_output_reports(2);
    ASSERT_EQ(reports.size(), 2u) << i;
    EXPECT_EQ(reports[1], report(bytes("1B 30"))) << i;
  }
}

TEST_F(WqktStripe, HidSingleTrackWriteSendsTheWholeCommandAndReadsTheVerdict) {
  const Bytes data = of("123456789");
  EXPECT_EQ(Mag_WriteSingleTrk(kHid, 3, 9, data.data(), 5), 0);
  EXPECT_EQ(output_reports(),
            std::vector<Bytes>{report(concat({bytes("1B 74 41"), data, bytes("1D 1B 5C 1B 6A")}))});
  forget();
  EXPECT_EQ(Mag_WriteSingleTrk(kHid, 2, 9, data.data(), 5), 0);
  EXPECT_EQ(output_reports(), std::vector<Bytes>{report(concat({bytes("1B 74"), data, bytes("1D 1B 5C 1B 6A")}))});
  stripe([](auto& s) { s.setup().unwritable = {2}; });
  EXPECT_EQ(Mag_WriteSingleTrk(kHid, 2, 9, data.data(), 5), -1);
}

TEST_F(WqktStripe, HidDoubleTrackRead) {
  std::array<unsigned char, 256> t2{}, t3{};
  std::int32_t n2 = -1, n3 = -1;
  EXPECT_EQ(Mag_ReadDoubleTrk(kHid, &n2, t2.data(), &n3, t3.data(), 5), 0);
  EXPECT_EQ(text(t2, n2), kTrack2);
  EXPECT_EQ(text(t3, n3), kTrack3);
  EXPECT_EQ(output_reports(), std::vector<Bytes>{report(bytes("1B 42 5D 1B 6A"))});

  raw_answer(bytes("41 73 31 32 33 41 34 3F 1C 1B 30 30 70"));
  EXPECT_EQ(Mag_ReadDoubleTrk(kHid, &n2, t2.data(), &n3, t3.data(), 5), -2);
  raw_answer(bytes("1B 73 31 32 33 41 34 3F 1C 1B 30 30 71"));
  EXPECT_EQ(Mag_ReadDoubleTrk(kHid, &n2, t2.data(), &n3, t3.data(), 5), -1);
  raw_answer(bytes("1B 73 3F 1C 1B 30"));  // shorter than 7 bytes
  EXPECT_EQ(Mag_ReadDoubleTrk(kHid, &n2, t2.data(), &n3, t3.data(), 5), -1);
}

}  // namespace
