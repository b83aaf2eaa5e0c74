#pragma once

namespace orva::platform {

// The wall-clock time of this machine's time zone, broken down.
struct LocalTime {
  int year = 0;    // for example 2024
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 60 (a leap second)
};

// The local time now. Thread-safe.
LocalTime local_time_now();

}  // namespace orva::platform
