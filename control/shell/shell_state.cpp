#include "control/shell/shell_state.h"

namespace orva::control {

ShellState& shell_state() {
  static ShellState state;
  return state;
}

}  // namespace orva::control
