#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "common/hex.h"
#include "platform/receive.h"
#include "platform/serial_port.h"
#include "tests/support/sim_fixture.h"

namespace orva::sim {
namespace {

using hex::bytes;
using End = platform::ReceiveResult::End;

class SimulatorTest : public test::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    ASSERT_TRUE(port_.open(kPort, {9600}));
  }
  void host_sends(const std::vector<std::uint8_t>& b) { ASSERT_TRUE(port_.write_all(b)); }
  std::vector<std::uint8_t> host_receives(std::size_t n, int timeout_ms = 1000) {
    std::vector<std::uint8_t> buf(n);
    const auto r = platform::receive_exact(port_, buf, timeout_ms);
    buf.resize(r.stored);
    return buf;
  }
  platform::SerialPort port_;
};

TEST_F(SimulatorTest, AnswersTheDeviceInformationQueryWith37Bytes) {
  host_sends({'T', 'T', 'O', 'R', 'V', 'A', 'T', 'T'});
  const std::string_view text = "ORVA T10 READER SIM V1.00 SN00000001";
  std::vector<std::uint8_t> info(text.begin(), text.end());
  info.push_back(0x00);
  EXPECT_EQ(host_receives(37), info);
  EXPECT_EQ(host_receives(1, 100).size(), 0u) << "exactly 37 bytes";
}

TEST_F(SimulatorTest, PacesTheLineAtARateOutsideTheStandardTable) {
  ASSERT_TRUE(port_.open(kPort, {14400}));
  sim().set_line_pacing(true);
  // 8 bytes there and 37 back, 10 bits each, take 31.25 ms at 14400 baud.
  const auto ms = test::elapsed_ms([&] {
    host_sends({'T', 'T', 'O', 'R', 'V', 'A', 'T', 'T'});
    EXPECT_EQ(host_receives(37).size(), 37u);
  });
  EXPECT_GE(ms, 31);
  EXPECT_LT(ms, 500);
  EXPECT_EQ(sim().with_lock([](ReaderState& s, auto&) { return s.line_baud; }), 14400);
}

TEST_F(SimulatorTest, SelectionSwitchesModulesAndBank2Acknowledges) {
  host_sends(bytes("1B 25 49 34"));
  sent_to_reader(4);
  EXPECT_EQ(sim().with_lock([](ReaderState& s, auto&) { return s.active; }), ActiveModule::kIc);
  EXPECT_TRUE(sent_by_reader().empty());

  host_sends(bytes("1B 24 42"));
  EXPECT_EQ(host_receives(2).size(), 2u);
  EXPECT_EQ(sim().with_lock([](ReaderState& s, auto&) { return s.active; }), ActiveModule::kStripe);

  sim().with_lock([](ReaderState& s, auto&) { s.bank2_ack.clear(); });
  host_sends(bytes("1B 24 49 30"));
  EXPECT_TRUE(host_receives(1, 200).empty());
}

TEST_F(SimulatorTest, FramedCommandIsServedByItsHandler) {
  sim().with_lock([](auto&, IcFrames& ic) { ic.set_answer(0x3223, IcAnswer{0x0000, {}}); });
  host_sends(bytes("7E 25 41 FF FF FF 02 30 30 30 33 33 32 32 33 30 30 31 31 03"));
  EXPECT_EQ(host_receives(12), bytes("02 30 30 30 32 30 30 30 30 30 30 03"));
  sim().with_lock([](ReaderState& s, IcFrames& ic) {
    EXPECT_EQ(s.last_prefix, bytes("7E 25 41 FF FF FF"));
    ASSERT_EQ(ic.commands().size(), 1u);
    EXPECT_EQ(ic.commands()[0], bytes("32 23 00"));
  });
}

TEST_F(SimulatorTest, UnknownCommandGetsAnErrorStatus) {
  host_sends(bytes("02 30 30 30 32 37 37 37 37 30 30 03"));  // 77 77, check 00
  EXPECT_EQ(host_receives(12), bytes("02 30 30 30 32 30 30 30 34 30 34 03"));
}

TEST_F(SimulatorTest, StrayBytesBeforeACommandAreSkipped) {
  sim().with_lock([](auto&, IcFrames& ic) { ic.set_answer(0x3223, IcAnswer{0x0000, {0x90, 0x00}}); });
  host_sends(bytes("FF 00 02 30 30 30 33 33 32 32 33 30 30 31 31 03"));
  // Status 0000 and data 90 00, check 90.
  EXPECT_EQ(host_receives(16), bytes("02 30 30 30 34 30 30 30 30 39 30 30 30 39 30 03"));
  sim().with_lock([](auto&, IcFrames& ic) {
    ASSERT_EQ(ic.commands().size(), 1u);
    EXPECT_EQ(ic.commands()[0], bytes("32 23 00"));
  });
}

struct FaultCase {
  const char* name;
  AnswerFault fault;
  const char* wire;
};

class SimulatorFaults : public SimulatorTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimulatorFaults, SpoilTheAnswerFrame) {
  const auto& c = GetParam();
  sim().with_lock([&](auto&, IcFrames& ic) {
    ic.set_answer(0x3223, IcAnswer{0x0000, {0x90, 0x00}});
    ic.queue_fault(c.fault);
  });
  host_sends(bytes("02 30 30 30 33 33 32 32 33 30 30 31 31 03"));
  const auto expected = bytes(c.wire);
  EXPECT_EQ(host_receives(expected.size() + 1, 300), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorFaults,
    ::testing::Values(
        FaultCase{"None", {}, "02 30 30 30 34 30 30 30 30 39 30 30 30 39 30 03"},
        FaultCase{"Silent", {.silent = true}, ""},
        FaultCase{"BadCheck", {.bad_check = true}, "02 30 30 30 34 30 30 30 30 39 30 30 30 36 3F 03"},
        FaultCase{"BadEtx", {.bad_etx = true}, "02 30 30 30 34 30 30 30 30 39 30 30 30 39 30 04"},
        FaultCase{"Stray", {.stray_before = {0x55, 0xAA}},
                  "55 AA 02 30 30 30 34 30 30 30 30 39 30 30 30 39 30 03"},
        FaultCase{"FirstByte", {.first_byte = 0x06}, "06 30 30 30 34 30 30 30 30 39 30 30 30 39 30 03"},
        FaultCase{"Status", {.status = 0x6A82}, "02 30 30 30 34 36 3A 38 32 39 30 30 30 37 38 03"},
        FaultCase{"Cut", {.cut_after = 7}, "02 30 30 30 34 30 30"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatorTest, LateAnswerArrivesAfterItsDelay) {
  sim().with_lock([](auto&, IcFrames& ic) { ic.queue_fault({.delay_ms = 300}); });
  host_sends(bytes("02 30 30 30 33 33 32 32 33 30 30 31 31 03"));
  EXPECT_TRUE(host_receives(1, 200).empty());
  EXPECT_EQ(host_receives(12, 400).size(), 12u);
}

}  // namespace
}  // namespace orva::sim
