#pragma once
#include <termios.h>

namespace orva::platform::posix {

// Standard baud rates and their termios speed codes.
bool baud_to_speed(int baud, speed_t& speed);
// 0 for a speed code without a standard baud rate.
int speed_to_baud(speed_t speed);

}  // namespace orva::platform::posix
