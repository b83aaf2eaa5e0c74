#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/host/environment.h"
#include "platform/receive.h"
#include "platform/wake.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/slack.h"

namespace orva::platform {
namespace {

using test::elapsed_ms;
using test::slack_ms;
using End = ReceiveResult::End;

TEST(SerialDevicePath, EnvironmentOverrideElseTtyS) {
  set_environment("ORVA_COM7", "/dev/pts/42");
  EXPECT_EQ(serial_device_path(7), "/dev/pts/42");
  set_environment("ORVA_COM7", "");
  EXPECT_EQ(serial_device_path(7), "/dev/ttyS6");
  EXPECT_EQ(serial_device_path(0), "");
  EXPECT_EQ(serial_device_path(-3), "");
}

class SerialPortTest : public test::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    ASSERT_TRUE(port_.open(kPort, {9600, true, true}));
  }
  // Makes the simulator send bytes to the host after delay_ms.
  void reader_sends_after(int delay_ms, std::vector<std::uint8_t> bytes) {
    sim().with_lock([&](auto&, auto&) { sim().send_after(delay_ms, std::move(bytes)); });
  }
  SerialPort port_;
};

TEST_F(SerialPortTest, OpensExclusivelyAndAppliesTheBaudRate) {
  SerialPort second;
  EXPECT_FALSE(second.open(kPort, {9600}));
  EXPECT_EQ(sim().current_line_baud(), 9600);
  ASSERT_TRUE(port_.open(kPort, {115200}));  // reopening an open port
  EXPECT_EQ(sim().current_line_baud(), 115200);
}

TEST_F(SerialPortTest, RefusesMissingDeviceAndRatesBelowOne) {
  SerialPort p;
  set_environment("ORVA_COM9", "/nonexistent/tty");
  EXPECT_FALSE(p.open(9, {9600}));
  EXPECT_FALSE(p.is_open());
  port_.close();
  for (int baud : {0, -9600}) {
    EXPECT_FALSE(p.open(kPort, {baud})) << baud;
    EXPECT_FALSE(p.is_open());
  }
}

TEST_F(SerialPortTest, FailedOpenKeepsTheDeviceAndTheReason) {
  SerialPort p;
  struct Case {
    std::string path;
    int baud;
    std::string error;
  };
  const Case cases[] = {
      {"/nonexistent/tty", 9600, "/nonexistent/tty: No such file or directory"},
      {sim().slave_path(), 9600, sim().slave_path() + ": already in use"},
      {"/dev/null", 9600, "/dev/null: not a serial device (Inappropriate ioctl for device)"},
      {sim().slave_path(), 0, sim().slave_path() + ": baud rate 0 refused"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(p.open_path(c.path, {c.baud})) << c.path;
    EXPECT_EQ(p.last_error(), c.error);
  }
  EXPECT_FALSE(p.open(0, {9600}));
  EXPECT_EQ(p.last_error(), "port 0: no device for this port number");

  port_.close();
  ASSERT_TRUE(p.open(kPort, {9600}));
  EXPECT_EQ(p.last_error(), "") << "a successful open clears it";
}

TEST_F(SerialPortTest, SetsRatesOutsideTheStandardTable) {
  for (int baud : {14400, 28800, 56000, 128000, 256000, 12345, 300}) {
    ASSERT_TRUE(port_.open(kPort, {baud})) << baud;
    EXPECT_EQ(sim().current_line_baud(), baud);
  }
}

TEST_F(SerialPortTest, ClosedPortDoesNothing) {
  port_.close();
  std::uint8_t buf[4];
  EXPECT_FALSE(port_.write_all(buf));
  EXPECT_EQ(port_.bytes_waiting(), 0u);
  EXPECT_EQ(port_.read_available(buf), 0u);
  port_.purge();
}

// A negative write time-out does not wait: a write the driver cannot take
// at once fails at once (it never waits without end).
TEST(SerialPortWrite, NegativeTimeOutDoesNotWait) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  set_environment("ORVA_COM9", ::ptsname(master));
  SerialPort port;
  ASSERT_TRUE(port.open(9, {9600})) << port.last_error();
  const std::vector<std::uint8_t> few(16, 0x55);
  EXPECT_TRUE(port.write_all(few, -1)) << "what the driver takes at once is written";
  // Nobody reads the other side: the terminal's buffer fills.
  const std::vector<std::uint8_t> many(1 << 20, 0x55);
  bool written = true;
  const auto ms = elapsed_ms([&] { written = port.write_all(many, -1); });
  EXPECT_FALSE(written);
  EXPECT_LT(ms, 1000);
  port.close();
  set_environment("ORVA_COM9", "");
  ::close(master);
}

TEST_F(SerialPortTest, PurgeDropsUnreadBytes) {
  reader_sends_after(0, {1, 2, 3});
  std::uint8_t buf[3];
  ASSERT_EQ(receive_exact(port_, std::span(buf, 1), 1000).end, End::kComplete);
  // Wait for the other two to be queued, then purge them.
  for (int i = 0; i < 100 && port_.bytes_waiting() < 2; ++i) sleep_ms(2);
  EXPECT_EQ(port_.bytes_waiting(), 2u);
  port_.purge();
  EXPECT_EQ(port_.bytes_waiting(), 0u);
}

TEST_F(SerialPortTest, ReceiveCompletesAcrossSeveralArrivals) {
  reader_sends_after(20, {0xA1, 0xA2});
  reader_sends_after(60, {0xA3, 0xA4, 0xA5});
  std::uint8_t buf[5] = {};
  const auto r = receive_exact(port_, buf, 2000);
  EXPECT_EQ(r.end, End::kComplete);
  EXPECT_EQ(r.stored, 5u);
  EXPECT_TRUE(r.completed_in_one_read);  // the second arrival held all that was missing
  EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 5), (std::vector<std::uint8_t>{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
}

TEST_F(SerialPortTest, ReceiveTimesOutKeepingWhatArrived) {
  reader_sends_after(0, {7, 8, 9});
  std::uint8_t buf[5] = {};
  ReceiveResult r;
  const auto ms = elapsed_ms([&] { r = receive_exact(port_, buf, 300); });
  EXPECT_EQ(r.end, End::kTimeout);
  EXPECT_EQ(r.stored, 3u);
  EXPECT_EQ(buf[2], 9);
  EXPECT_GE(ms, 300);
  EXPECT_LT(ms, 450);
}

TEST_F(SerialPortTest, CancelFromAnotherThreadEndsTheWaitAtOnce) {
  Waker waker;
  std::atomic<bool> cancel{false};
  ReceiveHooks hooks;
  hooks.cancelled = [&] { return cancel.load(); };
  hooks.waker = &waker;
  std::uint8_t buf[4];
  ReceiveResult r;
  std::thread canceller;
  // Timed from before the canceller starts its 100 ms.
  const auto ms = elapsed_ms([&] {
    canceller = std::thread([&] {
      sleep_ms(100);
      cancel = true;
      waker.wake();
    });
    r = receive_exact(port_, buf, 0, &hooks);  // no time limit
  });
  canceller.join();
  EXPECT_EQ(r.end, End::kCancelled);
  EXPECT_GE(ms, 100);
  EXPECT_LT(ms, 100 + slack_ms(50));
}

TEST_F(SerialPortTest, PumpThatClosesThePortDoesNotBreakTheWait) {
  // A re-entrant call run from the pump closes the port being waited on and
  // sets the cancel flag, as an abort does.
  Waker waker;
  bool cancel = false;
  int pumps = 0;
  ReceiveHooks hooks;
  hooks.cancelled = [&] { return cancel; };
  hooks.pump = [&] {
    ++pumps;
    waker.drain();
    if (pumps == 2) {
      port_.close();
      cancel = true;
    }
  };
  hooks.waker = &waker;
  std::thread poke([&] {
    sleep_ms(50);
    waker.wake();
  });
  std::uint8_t buf[4];
  const auto r = receive_exact(port_, buf, 2000, &hooks);
  poke.join();
  EXPECT_EQ(r.end, End::kCancelled);
  EXPECT_EQ(pumps, 2);
  EXPECT_FALSE(port_.is_open());
}

TEST_F(SerialPortTest, HangUpEndsEvenAnUnlimitedWaitAtOnce) {
  // The adapter goes away mid-wait: the simulator closes its side of the
  // pseudo-terminal, which the port sees as a hang-up.
  for (int timeout_ms : {0, 5000}) {
    SCOPED_TRACE(timeout_ms);
    if (timeout_ms != 0) {
      SimFixture::TearDown();
      SimFixture::SetUp();
      ASSERT_TRUE(port_.open(kPort, {9600}));
    }
    reader_sends_after(20, {0x11});
    std::uint8_t buf[4] = {};
    ReceiveResult r;
    std::thread unplug;
    const auto ms = elapsed_ms([&] {
      unplug = std::thread([&] {
        sleep_ms(100);
        sim().stop();
      });
      r = receive_exact(port_, buf, timeout_ms);
    });
    unplug.join();
    EXPECT_EQ(r.end, End::kPortError);
    EXPECT_EQ(r.port_error, "hang-up (the device went away)");
    EXPECT_EQ(r.stored, 1u);  // what arrived before stays
    EXPECT_EQ(buf[0], 0x11);
    EXPECT_GE(ms, 100);
    EXPECT_LT(ms, 100 + slack_ms(100));
    port_.close();
  }
}

TEST_F(SerialPortTest, WaitOnClosedPortEndsByTimeout) {
  port_.close();
  std::uint8_t buf[1];
  ReceiveResult r;
  const auto ms = elapsed_ms([&] { r = receive_exact(port_, buf, 100); });
  EXPECT_EQ(r.end, End::kTimeout);
  EXPECT_GE(ms, 100);
}

}  // namespace
}  // namespace orva::platform
