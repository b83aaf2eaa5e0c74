#include "readerkit/serial_link.h"

#include "platform/clock.h"
#include "platform/receive.h"

namespace orva::readerkit {

int open_port(LibraryState& state, int port_number, int baud) {
  close_port(state);
  state.receive_error.clear();
  const platform::LineSettings settings{baud, /*dtr_on=*/false, /*rts_on=*/false};
  return state.port.open(port_number, settings) ? 0 : -1;
}

int open_port_path(LibraryState& state, const std::string& path, int baud) {
  close_port(state);
  state.receive_error.clear();
  const platform::LineSettings settings{baud, /*dtr_on=*/false, /*rts_on=*/false};
  return state.port.open_path(path, settings) ? 0 : -1;
}

const std::string& last_port_error(const LibraryState& state) {
  return state.receive_error.empty() ? state.port.last_error() : state.receive_error;
}

void close_port(LibraryState& state) {
  if (!state.port.is_open()) return;
  state.port.close();
  platform::sleep_ms(200);
}

int serial_write(LibraryState& state, std::span<const std::uint8_t> bytes) {
  if (!state.port.is_open()) return -1;
  // Unread input goes; output does not: the write before this one is
  // complete from the host's side, and dropping it on its way to the reader
  // would lose a command sent back-to-back (selection, then a frame).
  state.port.purge_input();
  state.port.write_all(bytes);
  return 0;
}

int serial_read(LibraryState& state, std::span<std::uint8_t> buffer, int timeout_ms) {
  const auto result = platform::receive_exact(state.port, buffer, timeout_ms);
  // Still a time-out to the caller; the reason is kept for a person to read.
  if (result.end == platform::ReceiveResult::End::kPortError) state.receive_error = result.port_error;
  if (result.end != platform::ReceiveResult::End::kComplete) return 0;
  return static_cast<int>(buffer.size());
}

}  // namespace orva::readerkit
