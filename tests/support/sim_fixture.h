#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace orva::test {

// A simulated reader on a fresh PTY, reachable as port kPort through
// ORVA_COM<kPort>. Each test gets its own simulator.
class SimFixture : public ::testing::Test {
 protected:
  static constexpr int kPort = 1;

  void SetUp() override;
  void TearDown() override;

  sim::Simulator& sim() { return *sim_; }
  // Bytes the host sent since the last clear, once at least `count` arrived
  // (or after a short grace period).
  std::vector<std::uint8_t> sent_to_reader(std::size_t count = 1);
  std::vector<std::uint8_t> sent_by_reader() { return sim_->recorder().from_reader(); }
  void clear_traffic() { sim_->recorder().clear(); }

 private:
  std::unique_ptr<sim::Simulator> sim_;
};

// Milliseconds spent running f.
template <class F>
long long elapsed_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace orva::test
