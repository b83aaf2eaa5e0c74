#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace orva::platform {

// Port number N maps to a device by one rule: the environment variable
// ORVA_COM<N> when it is set and not empty (for example ORVA_COM1=/dev/pts/7),
// else the user's port map file, else the system's (platform/port_map.h),
// else /dev/ttyS<N-1>. Numbers below 1 map to "" (no device). On Windows N is
// the system's COMN.
std::string serial_device_path(int port_number);
// That rule in one line, for a program's status report: "COM<N> is
// ORVA_COM<N> when set, else /dev/ttyS<N-1>", on Windows "COM<N> is
// \\.\COM<N>".
const char* serial_device_rule();

struct LineSettings {
  // Any positive rate the device accepts, in bits per second.
  int baud = 9600;       // 8 data bits, no parity, 1 stop bit, no flow control
  bool dtr_on = false;   // modem lines: applied where the device has them
  bool rts_on = false;
};

// One serial device, opened exclusively (an advisory lock: a second opener in
// this or another process fails). Every call is safe on a closed port: it
// does nothing and reports "nothing" (0, false).
class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device of a port number (see serial_device_path) or a path,
  // applies the line settings and discards anything buffered. Returns false
  // (and leaves the port closed) when the device is missing, locked, or
  // refuses the settings. Opening an open port closes it first.
  bool open(int port_number, const LineSettings& settings);
  bool open_path(const std::string& path, const LineSettings& settings);
  void close();
  bool is_open() const { return device_ != nullptr; }
  // Why the last open failed, for a person to read: the device tried and the
  // system's reason, e.g. "/dev/ttyS8: No such file or directory". Empty
  // after a successful open; kept until the next open.
  const std::string& last_error() const { return last_error_; }

  // Discards received and not yet transmitted bytes.
  void purge();
  // Discards received bytes only; bytes written earlier still go out (on a
  // pseudo-terminal an output purge drops what the other side has not read).
  void purge_input();
  // Number of received bytes waiting to be read; 0 when closed or on error.
  std::size_t bytes_waiting() const;
  // Writes all bytes, waiting while the driver's buffer is full, at most
  // timeout_ms in all; a negative timeout_ms waits not at all (as 0: what
  // the driver does not take at once fails), never without end. Returns
  // false on error, time-out or a closed port.
  bool write_all(std::span<const std::uint8_t> bytes, int timeout_ms = 5000);
  // Reads what is there without waiting, at most out.size() bytes.
  std::size_t read_available(std::span<std::uint8_t> out);

 private:
  friend struct Native;  // the backend's view of the OS object
  struct Device;
  std::unique_ptr<Device> device_;
  std::string last_error_;
};

}  // namespace orva::platform
