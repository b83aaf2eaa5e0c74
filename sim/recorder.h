#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace orva::sim {

enum class Direction { kToReader, kFromReader };

struct TrafficEvent {
  Direction direction;
  std::uint64_t time_ms;  // monotonic
  std::vector<std::uint8_t> bytes;
};

// Every byte that crossed the simulated line, in order, each way. Thread-safe:
// the simulator thread records while a test reads.
class Recorder {
 public:
  void record(Direction direction, std::span<const std::uint8_t> bytes);
  void clear();

  // All bytes of one direction, concatenated.
  std::vector<std::uint8_t> to_reader() const;
  std::vector<std::uint8_t> from_reader() const;
  std::vector<TrafficEvent> events() const;

  // Waits until at least count bytes have gone to the reader since the last
  // clear(), or timeout_ms passes. Returns whether they arrived.
  bool wait_to_reader(std::size_t count, int timeout_ms) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::vector<TrafficEvent> events_;
  std::size_t to_reader_count_ = 0;
};

}  // namespace orva::sim
