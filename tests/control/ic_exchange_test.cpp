// The control's IC command exchange over a real PTY: the frame on the wire,
// the hunt for STX, the answer checks, result codes and log lines.
#include "control/link/ic_exchange.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/hex.h"
#include "control/link/host_hooks.h"
#include "platform/clock.h"
#include "tests/control/link_fixture.h"

namespace orva::control {
namespace {

using hex::bytes;
using test::elapsed_ms;

class IcExchangeTest : public test::LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    ASSERT_EQ(serial.Open(kPort, 9600), 1);
    answer(0x3223, 0x0000, {});
    answer(0x3226, 0x0000, bytes("6F 02 84 00 90 00"));
  }
  int exchange(const char* payload, int timeout_ms = 500) {
    return ICCombo_Commdu(bytes(payload), timeout_ms, answer_, answer_len_, status_);
  }
  std::vector<std::uint8_t> answer_data() const {
    return {answer_.begin(), answer_.begin() + answer_len_};
  }
  IcAnswerBuffer answer_{};
  int answer_len_ = -7;
  int status_ = -7;
};

TEST_F(IcExchangeTest, FramesTheCommandAndUnpacksTheAnswer) {
  EXPECT_EQ(exchange("32 23 00"), 0);
  EXPECT_EQ(sent_to_reader(14), bytes("02 30 30 30 33 33 32 32 33 30 30 31 31 03"));
  EXPECT_EQ(sent_by_reader(), bytes("02 30 30 30 32 30 30 30 30 30 30 03"));
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(answer_len_, 0);

  EXPECT_EQ(exchange("32 26 00 00 A4 04 00 00", 2000), 0);
  EXPECT_EQ(answer_data(), bytes("6F 02 84 00 90 00"));
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"DEBUG: ICCombo_Commdu Timeout=[500]", "DEBUG: SWA=[00], SWB=[00]",
                                      "DEBUG: ICCombo_Commdu Timeout=[2000]", "DEBUG: SWA=[90], SWB=[00]"}));
}

TEST_F(IcExchangeTest, ReaderStatusIsHandedBackWithResultZero) {
  fault({.status = 0x6A82});
  EXPECT_EQ(exchange("32 26 00 00 B2 01 0C 00"), 0);
  EXPECT_EQ(status_, 0x6A82);
  EXPECT_EQ(answer_data(), bytes("6F 02 84 00 90 00"));
}

TEST_F(IcExchangeTest, StrayBytesBeforeStxAreSkipped) {
  // An echo of part of the command, then the answer.
  fault({.stray_before = bytes("33 32 FF 00")});
  EXPECT_EQ(exchange("32 23 00"), 0);
  EXPECT_EQ(status_, 0);
}

struct BadAnswer {
  const char* name;
  sim::AnswerFault fault;
  int result;
  int min_ms;  // the exchange must not end before
  int max_ms;  // ... nor after
};

class IcExchangeFaults : public IcExchangeTest, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(IcExchangeFaults, ResultCodes) {
  const auto& c = GetParam();
  fault(c.fault);
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = exchange("32 23 00", 300); });
  EXPECT_EQ(rc, c.result);
  EXPECT_GE(ms, c.min_ms);
  EXPECT_LE(ms, c.max_ms);
  EXPECT_EQ(status_, -7) << "outputs untouched";
  EXPECT_EQ(answer_len_, -7);
}

// Every exchange pauses 80 ms after sending; each receive step has 300 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, IcExchangeFaults,
    ::testing::Values(
        BadAnswer{"Silence", {.silent = true}, -2, 380, 500},
        BadAnswer{"TooLate", {.delay_ms = 500}, -2, 380, 500},
        BadAnswer{"NoStxAtAll", {.first_byte = 0x06}, -2, 380, 500},
        BadAnswer{"LengthCharactersMissing", {.cut_after = 3}, -2, 380, 500},
        BadAnswer{"AnnouncesZero", {.announced_length = 0}, -3, 80, 200},
        BadAnswer{"AnnouncesOne", {.announced_length = 1}, -3, 80, 200},
        // Larger than the frame buffer: refused before the rest is read.
        BadAnswer{"AnnouncesTooMany", {.announced_length = 509}, -3, 80, 200},
        BadAnswer{"RestMissing", {.cut_after = 7}, -4, 380, 500},
        BadAnswer{"WrongCheckByte", {.bad_check = true}, -5, 80, 200},
        BadAnswer{"WrongEtx", {.bad_etx = true}, -6, 80, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IcExchangeTest, LongestAnswerAndLongestCommandFit) {
  answer(0x3226, 0x0000, std::vector<std::uint8_t>(kMaxAnswerData, 0x5A));
  std::vector<std::uint8_t> apdu(frame::kMaxPayload, 0x00);
  apdu[0] = 0x32;
  apdu[1] = 0x26;
  ASSERT_EQ(ICCombo_Commdu(apdu, 2000, answer_, answer_len_, status_), 0);
  EXPECT_EQ(answer_len_, static_cast<int>(kMaxAnswerData));
  EXPECT_EQ(answer_[kMaxAnswerData - 1], 0x5A);
  EXPECT_EQ(sent_to_reader(1024).size(), 1024u);
}

TEST_F(IcExchangeTest, NotSentWhenClosedOrTooLong) {
  std::vector<std::uint8_t> too_long(frame::kMaxPayload + 1, 0x32);
  EXPECT_EQ(ICCombo_Commdu(too_long, 300, answer_, answer_len_, status_), -1);
  serial.Close();
  EXPECT_EQ(exchange("32 23 00"), -1);
  EXPECT_TRUE(sent_to_reader(0).empty());
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(IcExchangeTest, CancelEndsTheWait) {
  fault({.silent = true});
  std::thread canceller([] {
    platform::sleep_ms(150);
    cancel_wait();
  });
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = exchange("32 23 00", 0); });
  canceller.join();
  EXPECT_EQ(rc, -2);
  EXPECT_LT(ms, 300);
  EXPECT_TRUE(log_.has("DEBUG: [RecvCom]cancelFlg=true"));
}

}  // namespace
}  // namespace orva::control
