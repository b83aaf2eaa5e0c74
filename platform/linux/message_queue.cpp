#include "platform/message_queue.h"

namespace orva::platform {

// A POSIX thread has no window-message queue: hosts pump through the
// control's pump hook instead.
bool dispatch_one_message() { return false; }

}  // namespace orva::platform
