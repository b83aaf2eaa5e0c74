#pragma once
// Which code serves each method of the dispatch interface.
#include <cstdint>

#include "control/shell/method_call.h"

namespace orva::control {

// The handler of a method, or nullptr when the method is declared but its
// operation is not part of this build (the call then answers E_NOTIMPL).
MethodHandler find_method_handler(std::int32_t dispid);

}  // namespace orva::control
