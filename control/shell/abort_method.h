#pragma once
// The abort method of the dispatch interface.
#include "control/shell/method_call.h"

namespace orva::control {

// NtAbortReadCard() -> nothing. Sends the reader's Break on lastPort at
// lastBaud (9600, then recorded, while lastBaud is 0): a method waiting for
// the reader ends with its cancel result. Meant to be called re-entrantly,
// from the container's pump hook, during another method's wait.
MethodAnswer NtAbortReadCard(const MethodArgs& args);

}  // namespace orva::control
