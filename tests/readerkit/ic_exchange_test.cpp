// The library's IC command exchange over a real PTY: bytes on the wire,
// answer checks and result codes.
#include "readerkit/ic_exchange.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "readerkit/ic_channel.h"
#include "readerkit/serial_link.h"
#include "tests/support/sim_fixture.h"

namespace orva::readerkit {
namespace {

using hex::bytes;
using test::elapsed_ms;

class IcExchangeTest : public test::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    state_.bank_mode = 0;
    ASSERT_EQ(open_port(state_, kPort, 9600), 0);
    sim().with_lock([](auto&, sim::IcFrames& ic) {
      ic.set_answer(0x3223, sim::IcAnswer{0x0000, {}});
      ic.set_answer(0x3226, sim::IcAnswer{0x0000, {0x6A, 0x82}});
    });
  }
  void TearDown() override {
    state_.port.close();
    SimFixture::TearDown();
  }
  void fault(sim::AnswerFault f) {
    sim().with_lock([&](auto&, sim::IcFrames& ic) { ic.queue_fault(f); });
  }
  LibraryState state_;
  SerialIcChannel channel_{state_};
  IcReply reply_;
};

TEST_F(IcExchangeTest, FramesTheCommandAndUnpacksTheAnswer) {
  EXPECT_EQ(ic_exchange(state_, bytes("32 23 00"), 2000, reply_), 0);
  EXPECT_EQ(sent_to_reader(14), bytes("02 30 30 30 33 33 32 32 33 30 30 31 31 03"));
  EXPECT_EQ(reply_.status, 0);
  EXPECT_EQ(reply_.length, 0u);

  clear_traffic();
  EXPECT_EQ(data_command(channel_, bytes("32 26 FF 00 A4 04 00 00"), 2000, reply_.data), 2);
  EXPECT_EQ(std::vector<std::uint8_t>(reply_.data.begin(), reply_.data.begin() + 2), bytes("6A 82"));
}

TEST_F(IcExchangeTest, Bank1PutsTheAddressPrefixInFront) {
  state_.bank_mode = 1;
  EXPECT_EQ(ic_exchange(state_, bytes("31 11 00"), 2000, reply_), 0);
  EXPECT_EQ(sent_to_reader(20),
            bytes("7E 25 41 FF FF FF 02 30 30 30 33 33 31 31 31 30 30 32 30 03"));
}

TEST_F(IcExchangeTest, ReaderStatusOtherThanZeroIsMinus9) {
  fault({.status = 0x0001});
  EXPECT_EQ(status_command(channel_, bytes("32 23 00"), 2000), -9);
  fault({.status = 0x6D00});
  EXPECT_EQ(data_command(channel_, bytes("32 23 00"), 2000, reply_.data), -9);
  EXPECT_EQ(status_command(channel_, bytes("32 23 00"), 2000), 0);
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
  const auto ms = elapsed_ms([&] { rc = ic_exchange(state_, bytes("32 23 00"), 500, reply_); });
  EXPECT_EQ(rc, c.result);
  EXPECT_GE(ms, c.min_ms);
  EXPECT_LE(ms, c.max_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IcExchangeFaults,
    ::testing::Values(
        BadAnswer{"Silence", {.silent = true}, -2, 500, 700},
        BadAnswer{"TooLate", {.delay_ms = 800}, -2, 500, 700},
        // Judged on the first five bytes, with no wait for the rest.
        BadAnswer{"FirstByteNotStx", {.first_byte = 0x06}, -3, 0, 200},
        // No hunting for STX: stray bytes in front make the header wrong.
        BadAnswer{"StrayBeforeStx", {.stray_before = {0xFF}}, -3, 0, 200},
        BadAnswer{"AnnouncesOneByte", {.announced_length = 1}, -3, 0, 200},
        BadAnswer{"AnnouncesTooMany", {.announced_length = 509}, -3, 0, 200},
        BadAnswer{"RestMissing", {.cut_after = 7}, -4, 1000, 1250},
        BadAnswer{"WrongCheckByte", {.bad_check = true}, -5, 0, 200},
        BadAnswer{"WrongEtx", {.bad_etx = true}, -6, 0, 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IcExchangeTest, PayloadTooLongForTheFrameBufferIsRefusedBeforeSending) {
  const std::vector<std::uint8_t> max(frame::kMaxPayload, 0x00);
  const std::vector<std::uint8_t> over(frame::kMaxPayload + 1, 0x00);
  EXPECT_EQ(ic_exchange(state_, over, 500, reply_), -1);
  state_.bank_mode = 1;  // the prefix shares the buffer: 505 is the limit there
  EXPECT_EQ(ic_exchange(state_, std::span(max).first(506), 500, reply_), -1);
  EXPECT_TRUE(sent_to_reader().empty());

  state_.bank_mode = 0;
  EXPECT_NE(ic_exchange(state_, max, 500, reply_), -1) << "508 bytes fit one frame";
  EXPECT_EQ(sent_to_reader(1024).size(), 1024u);
}

TEST_F(IcExchangeTest, LongestAnswerIsAccepted) {
  sim().with_lock([](auto&, sim::IcFrames& ic) {
    ic.set_answer(0x3226, sim::IcAnswer{0x0000, std::vector<std::uint8_t>(kMaxAnswerData, 0x5A)});
  });
  EXPECT_EQ(data_command(channel_, bytes("32 26 00 00 B2 01 0C 00"), 2000, reply_.data),
            static_cast<int>(kMaxAnswerData));
  EXPECT_EQ(reply_.data[kMaxAnswerData - 1], 0x5A);
}

TEST_F(IcExchangeTest, ClosedPortGivesMinus1) {
  close_port(state_);
  EXPECT_EQ(ic_exchange(state_, bytes("32 23 00"), 500, reply_), -1);
}

}  // namespace
}  // namespace orva::readerkit
