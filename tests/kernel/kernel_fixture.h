#pragma once
// Fixtures of the kernel tests: a private log file, the kernel's records
// reset before each test, and (for the card-facing tests) a simulated reader
// holding a card from a profile, with the link open and the card powered.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/card/card_reader.h"
#include "tests/support/sim_fixture.h"

namespace orva::test {

// Resets the kernel's module-wide records to what a freshly loaded module
// holds.
void reset_kernel_state();

// A log file of its own under a fresh directory standing in for drive C.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // The log's entries as "LEVEL: message" (the time stamp removed), in order.
  std::vector<std::string> entries() const;
  // True when some entry equals "LEVEL: message" exactly.
  bool has(std::string_view entry) const;
  void clear() const;

 private:
  std::filesystem::path dir_;
};

// GBK bytes of a UTF-8 literal, for comparing log entries.
std::string gbk(std::u8string_view utf8);

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_kernel_state(); }
  LogCapture log_;
};

// A card from a profile text in the contact slot, the link open on the
// simulated reader and the card powered up.
class KernelCardTest : public SimFixture {
 protected:
  static constexpr int kTimeout = 1;  // seconds per receive step

  void SetUp() override;
  void TearDown() override;
  // Loads the profile (text, or a file shipped in sim/profiles), opens the
  // link and powers the card; fails the test on error.
  void load(std::string_view profile_json);
  void load_file(std::string_view name);
  // Command APDUs the card received, in order, as hex text.
  std::vector<std::string> apdus();
  // The simulated card itself (under the simulator's lock).
  template <class F>
  auto with_card(F&& f) {
    return reader_->with_lock([&](sim::CardReader& r) { return f(*r.cpu(sim::kContactSlot)); });
  }

  LogCapture log_;
  std::shared_ptr<sim::CardReader> reader_;
};

}  // namespace orva::test
