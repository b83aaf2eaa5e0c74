// The control's serial port over a real PTY: opening with and without the
// gate step, purge on send, the two receive loops, their results, the pump
// hook and the cancel.
#include "control/link/serial_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/hex.h"
#include "control/link/host_hooks.h"
#include "control/link/ic_commands.h"
#include "platform/clock.h"
#include "platform/host/environment.h"
#include "tests/control/link_fixture.h"

namespace orva::control {
namespace {

using hex::bytes;
using test::elapsed_ms;

class SerialPortTest : public test::LinkFixture {};

TEST_F(SerialPortTest, OpensTheComPortAtItsSettings) {
  EXPECT_EQ(serial.Open(kPort, 19200), 1);
  EXPECT_TRUE(serial.IsOpen());
  EXPECT_EQ(sim().current_line_baud(), 19200);

  // An open object is not touched again, even when its device went away.
  unplug(kPort);
  EXPECT_EQ(serial.Open(kPort, 9600), 1);
  EXPECT_EQ(sim().current_line_baud(), 19200);

  EXPECT_EQ(serial.Close(), 1);
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_EQ(serial.Close(), 1);
  EXPECT_EQ(serial.Open(kPort, 9600), 0) << "missing device";
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_EQ(serial.Open(0, 9600), 0);
  EXPECT_TRUE(sent_to_reader(0).empty());
}

TEST_F(SerialPortTest, FailedOpenLogsTheDeviceAndTheReason) {
  platform::set_environment("ORVA_COM9", "/nonexistent");
  EXPECT_EQ(serial.Open(9, 9600), 0);
  ASSERT_EQ(serial.Open(kPort, 9600), 1);
  CSerialPort second;
  EXPECT_EQ(second.Open(kPort, 9600), 0) << "the device is taken";
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{
                "WARN : [CSerialPort::Open]COM9: /nonexistent: No such file or directory",
                "WARN : [CSerialPort::Open]COM1: " + sim().slave_path() + ": already in use"}));
}

TEST_F(SerialPortTest, PulledOutAdapterIsATimeOutWithItsReasonInTheLog) {
  ASSERT_EQ(serial.Open(kPort, 9600), 1);
  unsigned char in[4] = {};
  std::thread unplug_adapter([this] {
    platform::sleep_ms(100);
    sim().stop();  // its side of the pseudo-terminal goes: a hang-up here
  });
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = serial.RecvCom(in, 1, 0); });
  unplug_adapter.join();
  EXPECT_EQ(rc, -1);
  EXPECT_LT(ms, 1000) << "even a wait without limit ends";
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"WARN : [CSerialPort::Recv]COM1: hang-up (the device went away)"}));
  serial.Close();
}

struct GateCase {
  int port;
  int com;              // the COM port the link ends up on
  const char* gate;     // hex of what goes out at 9600 baud first ("" for nothing)
  bool pause;           // the 100 ms pause after the gate step
};

class GateTest : public SerialPortTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTest, SelectsTheGateAt9600ThenOpensTheComPort) {
  const auto& c = GetParam();
  platform::set_environment("ORVA_COM" + std::to_string(c.com), sim().slave_path());
  int rc = 0;
  const auto ms = elapsed_ms([&] { rc = serial.Open(c.port, 19200); });
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(sim().current_line_baud(), 19200);
  const auto gate = bytes(c.gate);
  EXPECT_EQ(sent_to_reader(gate.size()), gate);
  const auto seen = selections();
  if (gate.empty()) {
    EXPECT_TRUE(seen.empty());
  } else {
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].bytes, gate);
    EXPECT_EQ(seen[0].baud, 9600);
  }
  EXPECT_FALSE(gatePort.IsOpen());
  if (c.pause) {
    EXPECT_GE(ms, 100);
  } else {
    EXPECT_LT(ms, 100);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ports, GateTest,
    ::testing::Values(GateCase{11, 1, "1B 25 42", true}, GateCase{12, 1, "1B 25 43", true},
                      GateCase{13, 1, "1B 25 4B", true}, GateCase{14, 1, "1B 25 41", true},
                      GateCase{15, 1, "1B 25 44", true}, GateCase{16, 1, "1B 25 53 31", true},
                      GateCase{17, 1, "", true}, GateCase{10, 10, "", false},
                      GateCase{20, 2, "", true}, GateCase{3, 3, "", false}),
    [](const auto& info) { return "Port" + std::to_string(info.param.port); });

TEST_F(SerialPortTest, SendComDropsUnreadInputAndNeedsAnOpenPort) {
  const unsigned char command[] = {0x1B, 0x6A};
  EXPECT_EQ(serial.SendCom(command, 2), 0);

  ASSERT_EQ(serial.Open(kPort, 9600), 1);
  reader_sends_after(0, bytes("41 42 43"));
  const auto start = platform::monotonic_ms();
  while (serial.GetInQueue() < 3 && platform::monotonic_ms() - start < 1000) platform::sleep_ms(2);
  ASSERT_EQ(serial.GetInQueue(), 3);

  EXPECT_EQ(serial.SendCom(command, 2), 1);
  EXPECT_EQ(serial.GetInQueue(), 0);
  EXPECT_EQ(sent_to_reader(2), bytes("1B 6A"));

  reader_sends_after(0, bytes("44 45"));
  unsigned char in[4] = {};
  EXPECT_EQ(serial.RecvCom(in, 2, 1000), 1);
  EXPECT_EQ(in[0], 0x44);
  EXPECT_EQ(serial.ReadAvailable(in, 4), 0);
}

TEST_F(SerialPortTest, ReadAvailableTakesWhatWaitsUpToTheMaximum) {
  ASSERT_EQ(serial.Open(kPort, 9600), 1);
  reader_sends_after(0, bytes("01 02 03 04 05"));
  const auto start = platform::monotonic_ms();
  while (serial.GetInQueue() < 5 && platform::monotonic_ms() - start < 1000) platform::sleep_ms(2);
  unsigned char in[8] = {};
  EXPECT_EQ(serial.ReadAvailable(in, 3), 3);
  EXPECT_EQ(serial.GetInQueue(), 2);
  EXPECT_EQ(serial.ReadAvailable(in + 3, 8), 2);
  EXPECT_EQ(in[4], 0x05);
}

TEST_F(SerialPortTest, ReceiveResults) {
  ASSERT_EQ(serial.Open(kPort, 9600), 1);
  unsigned char in[8] = {};

  // Completion, also when the bytes come in parts.
  reader_sends_after(0, bytes("01 02"));
  reader_sends_after(60, bytes("03 04 05"));
  EXPECT_EQ(serial.RecvCom(in, 5, 1000), 1);
  EXPECT_EQ(in[4], 0x05);
  reader_sends_after(0, bytes("06 07 08 09 0A"));
  EXPECT_EQ(serial.MagRecvCom(in, 5, 1000), 5);

  // Time-outs: -1 and 0; bytes received before stay in the buffer.
  int rc = 0;
  auto ms = elapsed_ms([&] { rc = serial.RecvCom(in, 1, 300); });
  EXPECT_EQ(rc, -1);
  EXPECT_GE(ms, 300);
  EXPECT_LT(ms, 400);
  reader_sends_after(0, bytes("0B 0C 0D"));
  ms = elapsed_ms([&] { rc = serial.MagRecvCom(in, 5, 300); });
  EXPECT_EQ(rc, 0);
  EXPECT_GE(ms, 300);
  EXPECT_EQ(std::vector<unsigned char>(in, in + 3), bytes("0B 0C 0D"));

  // A time-out of 0 waits until the bytes are there.
  reader_sends_after(400, bytes("0E"));
  ms = elapsed_ms([&] { rc = serial.RecvCom(in, 1, 0); });
  EXPECT_EQ(rc, 1);
  EXPECT_GE(ms, 390);
  EXPECT_EQ(in[0], 0x0E);

  // A closed port never sees data.
  serial.Close();
  ms = elapsed_ms([&] { rc = serial.RecvCom(in, 1, 200); });
  EXPECT_EQ(rc, -1);
  EXPECT_GE(ms, 200);
  EXPECT_FALSE(log_.has("DEBUG: [RecvCom]cancelFlg=true"));
}

TEST_F(SerialPortTest, CancelFlagEndsBothLoopsWithTheirLines) {
  ASSERT_EQ(serial.Open(kPort, 9600), 1);
  unsigned char in[4] = {};
  cancelFlg = true;
  EXPECT_EQ(serial.RecvCom(in, 1, 0), -1);
  EXPECT_EQ(serial.MagRecvCom(in, 1, 0), -1);
  EXPECT_TRUE(cancelFlg) << "the loops only read the flag";
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"DEBUG: [RecvCom]cancelFlg=true",
                                                   "DEBUG: [MagRecvCom]cancelFlg=true"}));
}

// A host that serves calls on the waiting thread: another thread asks for a
// pump delay_ms after the call started, and the hook runs the Break
// underneath the wait.
struct PumpedBreak {
  explicit PumpedBreak(int delay_ms)
      : host(test::control_pump(), {}, [this] { break_result = PBOC20_TAVO_Break(1, 9600); }, delay_ms) {}
  int break_result = 99;
  test::PumpedAction host;
};

TEST_F(SerialPortTest, BreakFromThePumpHookEndsAnUnlimitedRecvCom) {
  ASSERT_EQ(PBOC20_TAVO_OpenCOM(kPort, 9600, 1), 0);
  ASSERT_EQ(sent_to_reader(4).size(), 4u);
  clear_traffic();
  log_.clear();
  unsigned char in[4] = {};
  int rc = 0;
  int break_result = 0;
  int passes = 0;
  // Timed from before the abort's 150 ms start.
  const auto ms = elapsed_ms([&] {
    PumpedBreak host(150);
    rc = serial.RecvCom(in, 1, 0);
    break_result = host.break_result;
    passes = host.host.passes();
  });
  EXPECT_EQ(rc, -1);
  EXPECT_GE(ms, 150);
  EXPECT_LT(ms, 400);
  EXPECT_EQ(break_result, 0);
  EXPECT_LE(passes, 3) << "the wait does not spin";
  EXPECT_EQ(sent_to_reader(8), bytes("1B 30 1B 25 42 1B 25 41"));
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_EQ(m_hCom, -1);
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{"WARN : [PBOC20_TAVO_Break]Find serial has ready opened, close it now!",
                                      "WARN : [PBOC20_TAVO_Break]SendData [\x1B" "0]iRet= 6",
                                      "INFO : Close Serial", "DEBUG: [RecvCom]cancelFlg=true"}));
}

TEST_F(SerialPortTest, BreakFromThePumpHookEndsMagRecvCom) {
  ASSERT_EQ(serial.Open(kPort, 9600), 1);
  m_hCom = 0;
  PumpedBreak host(100);
  unsigned char in[4] = {};
  EXPECT_EQ(serial.MagRecvCom(in, 1, 0), -1);
  EXPECT_TRUE(log_.has("DEBUG: [MagRecvCom]cancelFlg=true"));
}

TEST_F(SerialPortTest, CancelFromAnotherThreadWakesTheWaitAtOnce) {
  ASSERT_EQ(serial.Open(kPort, 9600), 1);
  std::atomic<std::uint64_t> cancelled_at{0};
  std::thread canceller([&] {
    platform::sleep_ms(100);
    cancelled_at = platform::monotonic_us();
    cancel_wait();
  });
  unsigned char in[4] = {};
  const int rc = serial.RecvCom(in, 1, 0);
  const auto reaction_us = platform::monotonic_us() - cancelled_at.load();
  canceller.join();
  EXPECT_EQ(rc, -1);
  EXPECT_LT(reaction_us, 20'000u);
  EXPECT_TRUE(cancelFlg);
  EXPECT_TRUE(serial.IsOpen()) << "a cancel alone leaves the link open";

  // The wake-up was consumed: the next wait is a real wait again.
  cancelFlg = false;
  const auto ms = elapsed_ms([&] { EXPECT_EQ(serial.RecvCom(in, 1, 150), -1); });
  EXPECT_GE(ms, 150);
}

TEST_F(SerialPortTest, PumpHookRunsOnEveryPassOnly) {
  ASSERT_EQ(serial.Open(kPort, 9600), 1);
  int passes = 0;
  set_pump_hook([&] { ++passes; });
  unsigned char in[4] = {};
  EXPECT_EQ(serial.RecvCom(in, 1, 300), -1);
  EXPECT_LE(passes, 3) << "an idle wait makes no passes of its own";
  EXPECT_GE(passes, 1);

  passes = 0;
  for (int i = 0; i < 3; ++i) reader_sends_after(50 * (i + 1), {static_cast<std::uint8_t>(i)});
  EXPECT_EQ(serial.RecvCom(in, 3, 1000), 1);
  EXPECT_GE(passes, 3) << "each arrival is a pass";
}

}  // namespace
}  // namespace orva::control
