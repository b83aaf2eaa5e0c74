#pragma once
// The control's reader link against a simulated reader on a PTY (port 1),
// with the control's log in a directory of its own. The link's module-wide
// state is reset before and after each test.
#include <cstdint>
#include <string>
#include <vector>

#include "control/link/link_state.h"
#include "sim/simulator.h"
#include "tests/control/log_file.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/when_ready.h"

namespace orva::test {

class LinkFixture : public SimFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the simulated reader send bytes after delay_ms.
  void reader_sends_after(int delay_ms, std::vector<std::uint8_t> bytes);
  // Queues a fault for the next IC answer.
  void fault(const sim::AnswerFault& f);
  // A fixed answer of the IC module for a command code.
  void answer(std::uint16_t command, std::uint16_t status, std::vector<std::uint8_t> data);
  // Command payloads the IC module received.
  std::vector<std::vector<std::uint8_t>> ic_commands();
  // Selection sequences the reader recognised, with their baud rates.
  std::vector<sim::ReaderState::SeenSelection> selections();
  // Log lines without their time stamps.
  std::vector<std::string> log_lines() const { return log_.entries(); }
  // Points port N at a device that does not exist.
  static void unplug(int port);

  LogFile log_;
};

// Puts the link's module-wide state back to its values at load.
void reset_link_state();

// The control's own pump hook and pump request, for a PumpedAction.
Pump control_pump();

}  // namespace orva::test
