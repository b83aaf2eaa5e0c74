#include "control/link/host_hooks.h"

#include "control/link/link_state.h"

namespace orva::control {

void set_pump_hook(std::function<void()> hook) { wait_hooks().pump = std::move(hook); }

void request_pump() { wait_hooks().waker.wake(); }

void cancel_wait() {
  cancelFlg = true;
  wait_hooks().waker.wake();
}

}  // namespace orva::control
