#pragma once
// The driver's process-wide state, the one place that holds it: the readers
// pcscd opened, by reader number (the high 16 bits of a LUN; the low 16 bits
// are the slot). pcscd opens and closes each slot of a reader on its own:
// the first open creates the reader, the others share it, the last close
// ends it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "pcsc/reader.h"

namespace orva::pcsc {

// pcsc-lite manages at most this many readers.
inline constexpr std::size_t kMaxReaders = 16;

class DriverState {
 public:
  // A slot of an open reader on the same device joins it: true. Otherwise
  // false (the caller opens the reader and adds it).
  bool join(std::uint32_t number, std::size_t slot, const std::string& device);
  // Replaces whatever reader had the number; the slot is the one open.
  void add(std::uint32_t number, std::size_t slot, const std::string& device, std::shared_ptr<Reader> reader);
  // The slot closes; with the last one the reader leaves the table (it
  // closes once no call uses it any more).
  void close_slot(std::uint32_t number, std::size_t slot);
  std::shared_ptr<Reader> find(std::uint32_t number);

 private:
  struct Entry {
    std::shared_ptr<Reader> reader;
    std::string device;
    unsigned open_slots = 0;  // one bit per slot
  };
  std::mutex mu_;
  std::map<std::uint32_t, Entry> readers_;
};

DriverState& driver_state();

}  // namespace orva::pcsc
