#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace orva::platform {

// A pseudo-terminal pair for the reader simulator: the host opens slave_path()
// as its serial device, the simulator reads and writes the master side. The
// pair keeps its own descriptor on the slave open, so the master never sees a
// hang-up while the host has the device closed, and puts the line into raw
// mode so nothing is echoed before the host sets it up.
class PtyPair {
 public:
  PtyPair() = default;
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool open();
  void close();
  bool is_open() const { return master_fd_ >= 0; }
  int master_fd() const { return master_fd_; }
  const std::string& slave_path() const { return slave_path_; }

  // Reads what the host has written, without waiting.
  std::size_t read(std::span<std::uint8_t> out);
  // Writes bytes towards the host; false on error.
  bool write(std::span<const std::uint8_t> bytes);
  // The baud rate the host last set on the line (0 when unknown).
  int line_baud() const;

 private:
  int master_fd_ = -1;
  int slave_fd_ = -1;
  std::string slave_path_;
};

}  // namespace orva::platform
