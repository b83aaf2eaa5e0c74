#include "control/shell/abort_method.h"

#include "control/link/ic_commands.h"
#include "control/shell/shell_state.h"

namespace orva::control {

MethodAnswer NtAbortReadCard(const MethodArgs&) {
  ShellState& state = shell_state();
  if (state.lastBaud == 0) state.lastBaud = 9600;
  // The Break's result is not reported: the method returns nothing.
  PBOC20_TAVO_Break(state.lastPort, state.lastBaud);
  return std::monostate{};
}

}  // namespace orva::control
