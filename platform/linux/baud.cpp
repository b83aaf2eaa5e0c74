/*
 * Translates between baud numbers and termios speed codes by a linear search of one table, so both
 * directions agree.
 */
#include "platform/linux/baud.h"

namespace orva::platform::posix {
namespace {

struct Entry {
  int baud;
  speed_t speed;
};
constexpr Entry kSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},
    {921600, B921600},
};

}  // namespace

bool baud_to_speed(int baud, speed_t& speed) {
  for (const auto& e : kSpeeds) {
    if (e.baud == baud) {
      speed = e.speed;
      return true;
    }
  }
  // A rate that is not listed, such as 250000, leaves speed as the caller had it.
  return false;
}

int speed_to_baud(speed_t speed) {
  for (const auto& e : kSpeeds) {
    if (e.speed == speed) return e.baud;
  }
  return 0;
}

}  // namespace orva::platform::posix
