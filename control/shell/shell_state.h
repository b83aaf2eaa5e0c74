#pragma once
// The module-wide state of the control's shell: the one place that holds it.
// It lives from load to unload and is shared by every control instance of the
// process (two instances share the result text and the properties). Used on
// the thread that calls the control, except the automation counters, which
// any thread may touch.
#include <atomic>
#include <cstdint>
#include <string>

namespace orva::control {

struct ShellState {
  // Every text-returning method formats its answer here, then hands a copy
  // of it to the container.
  std::string result_text;
  // Port number and baud rate of the most recent IC method that records
  // them; 0 until then.
  std::int32_t lastPort = 0;
  std::int32_t lastBaud = 0;

  // The text properties. NBAtrNumber has no storage of its own: it is
  // sAtrNumber under a second identifier.
  std::string sBalance;
  std::string sTrData;
  std::string sCardNumber;
  std::string sAtrNumber;

  // Automation bookkeeping for DllCanUnloadNow: objects alive (controls and
  // factories handed out) and LockServer locks held.
  std::atomic<int> live_objects{0};
  std::atomic<int> server_locks{0};
};

ShellState& shell_state();

}  // namespace orva::control
