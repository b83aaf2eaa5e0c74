#pragma once
// Line rates beyond the standard speed table. Kept apart from baud.h: the
// kernel's terminal definitions this needs clash with <termios.h>.

namespace orva::platform::posix {

// Sets both directions of the terminal to `baud` bits per second, any
// positive rate, without touching its other settings. True when the kernel
// took the rate and reports back one within 3% of it (a driver that cannot
// run a rate puts another in its place); false when the kernel has no
// arbitrary-rate interface for the device or the device refused the rate.
bool set_any_line_speed(int fd, int baud);

// The output rate the kernel reports for the terminal, in bits per second;
// 0 when it cannot say.
int line_speed(int fd);

}  // namespace orva::platform::posix
