#pragma once
// The serial port as the reader API library uses it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "readerkit/library_state.h"

namespace orva::readerkit {

// Opens the port (8N1, no flow control, DTR and RTS held off) and discards
// anything buffered. An already open port is closed first and reopened with
// the new settings. 0 on success, -1 on failure (the port is then closed).
int open_port(LibraryState& state, int port_number, int baud);
// The same for a device given by its path (the PC/SC driver's DEVICENAME).
int open_port_path(LibraryState& state, const std::string& path, int baud);

// Why the last open_port failed, for a person to read ("" after one that
// succeeded): the device tried and the system's reason, e.g.
// "/dev/ttyS4: Permission denied". The library writes no log; this is where
// a diagnostic tool finds what the -1 of Open_Com stood for. Once the port
// is open, a receive that finds it failed (a pulled-out adapter: a hang-up)
// puts the system's reason here, although the caller sees a time-out.
const std::string& last_port_error(const LibraryState& state);

// Closes an open port and pauses 200 ms so the reader settles; returns at
// once when the port is closed.
void close_port(LibraryState& state);

// Discards unread input, then writes the bytes. 0, or -1
// when the port is not open. The outcome of the write itself is not
// examined: the reader's silence shows up as a time-out of the answer.
int serial_write(LibraryState& state, std::span<const std::uint8_t> bytes);

// Waits until exactly buffer.size() bytes are stored. Returns the count on
// completion, 0 when timeout_ms passes first (timeout_ms <= 0: no limit) or
// the port fails (see last_port_error).
int serial_read(LibraryState& state, std::span<std::uint8_t> buffer, int timeout_ms);

}  // namespace orva::readerkit
