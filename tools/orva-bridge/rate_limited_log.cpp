#include "tools/orva-bridge/rate_limited_log.h"

#include <utility>

namespace orva::bridge {

RateLimitedLog::RateLimitedLog(std::size_t first, Clock::duration interval, std::string counted)
    : first_(first), interval_(interval), counted_(std::move(counted)) {}

std::optional<std::string> RateLimitedLog::note(std::string line, Clock::time_point now) {
  if (started_ && now - *started_ >= interval_ && held_ == 0) started_.reset();
  if (!started_) {
    started_ = now;
    written_ = 0;
  }
  if (written_ < first_) {
    ++written_;
    return line;
  }
  ++held_;
  return std::nullopt;
}

std::optional<RateLimitedLog::Clock::time_point> RateLimitedLog::due() const {
  if (held_ == 0) return std::nullopt;
  return *started_ + interval_;
}

std::optional<std::string> RateLimitedLog::summary(Clock::time_point now, bool final) {
  if (held_ == 0 || (!final && now < *started_ + interval_)) return std::nullopt;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval_).count();
  std::string line = std::to_string(held_) + " more " + counted_ + " not logged one by one (at most " +
                     std::to_string(first_) + " lines every " + std::to_string(seconds) + " s)";
  held_ = 0;
  started_.reset();
  return line;
}

}  // namespace orva::bridge
