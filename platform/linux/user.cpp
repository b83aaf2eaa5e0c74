#include "platform/user.h"

#include <unistd.h>

namespace orva::platform {

bool running_as_administrator() { return ::geteuid() == 0; }

}  // namespace orva::platform
