#include "control/shell/linux/container_hooks.h"

#include "control/link/host_hooks.h"

namespace orva::control {

void set_container_pump(OrvaPumpFn pump, void* context) {
  if (pump == nullptr) {
    set_pump_hook({});
  } else {
    set_pump_hook([pump, context] { pump(context); });
  }
}

void request_container_pump() { request_pump(); }

void cancel_current_wait() { cancel_wait(); }

}  // namespace orva::control
