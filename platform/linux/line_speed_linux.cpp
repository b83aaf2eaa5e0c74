// termios2 with BOTHER: Linux takes the rate as a number, not as one of the
// speed codes of <termios.h> (which this file must not include).
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdlib>
#include <limits>

#include "platform/linux/line_speed.h"

namespace orva::platform::posix {
namespace {

// A rate further off than this is another rate, not a rounding of this one.
constexpr long kTolerancePercent = 3;

}  // namespace

bool set_any_line_speed(int fd, int baud) {
  if (baud <= 0) return false;
  struct termios2 tio {};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = static_cast<speed_t>(baud);
  tio.c_ospeed = static_cast<speed_t>(baud);
  if (::ioctl(fd, TCSETS2, &tio) != 0) return false;
  struct termios2 now {};
  if (::ioctl(fd, TCGETS2, &now) != 0) return false;
  const long got = static_cast<long>(now.c_ospeed);
  return std::labs(got - baud) * 100 <= static_cast<long>(baud) * kTolerancePercent;
}

int line_speed(int fd) {
  struct termios2 tio {};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return 0;
  if (tio.c_ospeed > static_cast<speed_t>(std::numeric_limits<int>::max())) return 0;
  return static_cast<int>(tio.c_ospeed);
}

}  // namespace orva::platform::posix
