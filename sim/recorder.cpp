#include "sim/recorder.h"

#include <chrono>

#include "platform/clock.h"

namespace orva::sim {

void Recorder::record(Direction direction, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  {
    std::lock_guard lock(mu_);
    events_.push_back({direction, platform::monotonic_ms(), {bytes.begin(), bytes.end()}});
    if (direction == Direction::kToReader) to_reader_count_ += bytes.size();
  }
  changed_.notify_all();
}

void Recorder::clear() {
  std::lock_guard lock(mu_);
  events_.clear();
  to_reader_count_ = 0;
}

std::vector<std::uint8_t> Recorder::to_reader() const {
  std::lock_guard lock(mu_);
  std::vector<std::uint8_t> out;
  for (const auto& e : events_) {
    if (e.direction == Direction::kToReader) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  }
  return out;
}

std::vector<std::uint8_t> Recorder::from_reader() const {
  std::lock_guard lock(mu_);
  std::vector<std::uint8_t> out;
  for (const auto& e : events_) {
    if (e.direction == Direction::kFromReader) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  }
  return out;
}

std::vector<TrafficEvent> Recorder::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

bool Recorder::wait_to_reader(std::size_t count, int timeout_ms) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return to_reader_count_ >= count; });
}

}  // namespace orva::sim
