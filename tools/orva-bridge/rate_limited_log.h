#pragma once
// A log of events that anyone may cause (refused requests: every web page
// can make the teller's browser send them), bounded: in each interval the
// first few lines are written, the rest only counted, and the count is
// written when the interval ends.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace orva::bridge {

class RateLimitedLog {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `first` lines an interval; `counted` names what the count line
  // counts ("refused requests").
  RateLimitedLog(std::size_t first, Clock::duration interval, std::string counted);

  // The line to write now, or nothing when it is only counted.
  std::optional<std::string> note(std::string line, Clock::time_point now);
  // When lines were only counted: the time their count is due (the end of
  // the interval).
  std::optional<Clock::time_point> due() const;
  // The count line once it is due (at any time when `final`, at the end of
  // the service); nothing when no line was held back or it is not yet due.
  std::optional<std::string> summary(Clock::time_point now, bool final = false);

 private:
  std::size_t first_;
  Clock::duration interval_;
  std::string counted_;
  std::optional<Clock::time_point> started_;  // the running interval's start
  std::size_t written_ = 0;
  std::size_t held_ = 0;
};

}  // namespace orva::bridge
