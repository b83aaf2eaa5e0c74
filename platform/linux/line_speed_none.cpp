// Systems without an arbitrary-rate interface: the standard speed table of
// <termios.h> is all there is (see serial_port.cpp).
#include "platform/linux/line_speed.h"

namespace orva::platform::posix {

bool set_any_line_speed(int, int) { return false; }

int line_speed(int) { return 0; }

}  // namespace orva::platform::posix
