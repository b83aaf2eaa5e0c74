#pragma once
// The container's side of waiting (OrvaHostHooks), forwarded to the reader
// link's wait hooks.
#include "control/include/orva_automation.h"

namespace orva::control {

// Installs the container's pump function (nullptr removes it).
void set_container_pump(OrvaPumpFn pump, void* context);
// Any thread: makes a waiting receive run the pump soon.
void request_container_pump();
// Any thread: ends the current wait with its cancel result.
void cancel_current_wait();

}  // namespace orva::control
