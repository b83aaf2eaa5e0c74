// The platform's wait: deadlines, and a wait on a port plus a waker.
#include "platform/wait.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/wake.h"
#include "tests/support/sim_fixture.h"

namespace orva::platform {
namespace {

using test::elapsed_ms;

TEST(Deadline, NeverPassesAndLimitedOnesRoundUp) {
  const Deadline never = Deadline::never();
  EXPECT_FALSE(never.is_limited());
  EXPECT_FALSE(never.passed());
  EXPECT_EQ(never.remaining_ms(), -1);

  for (int already : {0, -5}) {
    const Deadline d = Deadline::in_ms(already);
    EXPECT_TRUE(d.is_limited());
    EXPECT_TRUE(d.passed());
    EXPECT_EQ(d.remaining_ms(), 0);
  }

  const Deadline soon = Deadline::in_ms(1000);
  EXPECT_FALSE(soon.passed());
  // Rounded up: a wait of the remaining time never ends before the deadline.
  EXPECT_GT(soon.remaining_ms(), 990);
  EXPECT_LE(soon.remaining_ms(), 1000);
}

class WaitTest : public test::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    ASSERT_TRUE(port_.open(kPort, {9600}));
  }
  SerialPort port_;
  Waker waker_;
};

TEST_F(WaitTest, ReadablePortWokenWakerAndDeadline) {
  EXPECT_EQ(wait_for_input(&port_, &waker_, Deadline::in_ms(50)), WaitResult::kTimeout);

  sim().with_lock([&](auto&, auto&) { sim().send_after(0, {0x41}); });
  EXPECT_EQ(wait_for_input(&port_, &waker_, Deadline::in_ms(1000)), WaitResult::kReadable);

  // A woken waker wins over the waiting byte, until it is drained.
  waker_.wake();
  EXPECT_EQ(wait_for_input(&port_, &waker_, Deadline::never()), WaitResult::kWoken);
  waker_.drain();
  EXPECT_EQ(wait_for_input(&port_, &waker_, Deadline::never()), WaitResult::kReadable);
}

TEST_F(WaitTest, ClosedPortAndNoWakerWaitForTheDeadline) {
  port_.close();
  WaitResult r{};
  const auto ms = elapsed_ms([&] { r = wait_for_input(&port_, nullptr, Deadline::in_ms(80)); });
  EXPECT_EQ(r, WaitResult::kTimeout);
  EXPECT_GE(ms, 80);
  EXPECT_LT(ms, 200);
}

TEST(Waker, OneTheSystemRefusesSaysWhyAndStaysHarmless) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit no_descriptors = saved;
  no_descriptors.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &no_descriptors), 0);
  Waker refused;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(refused.error(), "eventfd: Too many open files");
  refused.wake();
  refused.drain();
  EXPECT_EQ(wait_for_input(nullptr, &refused, Deadline::in_ms(20)), WaitResult::kTimeout);

  const Waker working;
  EXPECT_EQ(working.error(), "");
}

}  // namespace
}  // namespace orva::platform
