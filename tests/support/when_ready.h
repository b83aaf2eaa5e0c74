#pragma once
// Waiting for what a test stands for instead of guessing how long it takes:
// a frame on the wire, a wait entered, a report sent. Conditions are polled
// every 2 ms on a thread of their own (never spun); a condition that never
// holds gives up after its time-out, and the test's own checks then fail.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "sim/simulator.h"

namespace orva::test {

// Polls `condition` until it holds (true) or timeout_ms pass (false).
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 5000);

// Whether the host's bytes to the reader, recorded since the last clear,
// hold `sequence` somewhere.
bool reached_reader(sim::Simulator& sim, std::span<const std::uint8_t> sequence);

// Runs `fire` once on a thread of its own, delay_ms after `ready` first
// holds (or after 5 s without it; an empty `ready` holds at once). Joins in
// its destructor.
class WhenReady {
 public:
  WhenReady(std::function<bool()> ready, std::function<void()> fire, int delay_ms = 0);
  ~WhenReady() { join(); }
  WhenReady(const WhenReady&) = delete;
  WhenReady& operator=(const WhenReady&) = delete;
  void join();
  // Whether `ready` held before the thread gave up.
  bool was_ready() const { return was_ready_; }

 private:
  std::atomic<bool> was_ready_{false};
  std::thread thread_;
};

// How a host installs its pump hook and asks for a pass of the waiting loop:
// the control's own hook functions, or its host-hooks interface.
struct Pump {
  // Installs `hook` (an empty function removes it).
  std::function<void(std::function<void()>)> set_hook;
  // From any thread: the waiting loop, or the next one, runs a pass.
  std::function<void()> request;
};

// A host that serves calls on the waiting thread: once `ready` holds (and
// delay_ms more), another thread asks for a pump, and `action` runs once
// from the pump hook on the waiting thread, as a page's button handler runs
// while the control waits for the reader. The hook is removed again in the
// destructor, after the thread joined.
class PumpedAction {
 public:
  PumpedAction(Pump pump, std::function<bool()> ready, std::function<void()> action, int delay_ms = 0);
  ~PumpedAction();
  PumpedAction(const PumpedAction&) = delete;
  PumpedAction& operator=(const PumpedAction&) = delete;

  // Times the action ran.
  int runs() const { return runs_; }
  // Passes of the waiting loop that called the hook.
  int passes() const { return passes_; }
  // When the action started and when it returned (monotonic microseconds;
  // 0 while it has not).
  std::uint64_t started_us() const { return started_us_; }
  std::uint64_t finished_us() const { return finished_us_; }
  bool was_ready() const { return trigger_.was_ready(); }

 private:
  Pump pump_;
  std::function<void()> action_;
  std::atomic<bool> due_{false};
  std::atomic<int> runs_{0};
  std::atomic<int> passes_{0};
  std::atomic<std::uint64_t> started_us_{0};
  std::atomic<std::uint64_t> finished_us_{0};
  WhenReady trigger_;
};

}  // namespace orva::test
