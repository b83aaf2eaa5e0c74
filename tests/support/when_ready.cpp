#include "tests/support/when_ready.h"

#include <algorithm>

#include "platform/clock.h"

namespace orva::test {

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
  const std::uint64_t end = platform::monotonic_ms() + static_cast<std::uint64_t>(timeout_ms);
  while (!condition()) {
    if (platform::monotonic_ms() >= end) return false;
    platform::sleep_ms(2);
  }
  return true;
}

bool reached_reader(sim::Simulator& sim, std::span<const std::uint8_t> sequence) {
  const auto sent = sim.recorder().to_reader();
  return std::search(sent.begin(), sent.end(), sequence.begin(), sequence.end()) != sent.end();
}

WhenReady::WhenReady(std::function<bool()> ready, std::function<void()> fire, int delay_ms)
    : thread_([this, ready = std::move(ready), fire = std::move(fire), delay_ms] {
        was_ready_ = !ready || wait_until(ready);
        if (delay_ms > 0) platform::sleep_ms(delay_ms);
        fire();
      }) {}

void WhenReady::join() {
  if (thread_.joinable()) thread_.join();
}

PumpedAction::PumpedAction(Pump pump, std::function<bool()> ready, std::function<void()> action,
                           int delay_ms)
    : pump_(std::move(pump)),
      action_(std::move(action)),
      trigger_(std::move(ready),
               [this] {
                 due_ = true;
                 pump_.request();
               },
               delay_ms) {
  // The waiting thread is this one: no wait runs before the constructor
  // returns, and a pump asked for before the wait is kept for it.
  pump_.set_hook([this] {
    ++passes_;
    if (!due_.exchange(false)) return;
    ++runs_;
    started_us_ = platform::monotonic_us();
    action_();
    finished_us_ = platform::monotonic_us();
  });
}

PumpedAction::~PumpedAction() {
  trigger_.join();
  pump_.set_hook({});
}

}  // namespace orva::test
