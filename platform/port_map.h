#pragma once
// The port map: which device a COM number opens on Linux. An administrator
// maps the numbers once in a file, instead of in the environment of every
// process:
//   ~/.config/orva/ports.conf ($XDG_CONFIG_HOME/orva/ports.conf), the user's
//   /etc/orva/ports.conf, the system's ($ORVA_SYSTEM_PORTS_CONF names another
//   file, for tests)
// with lines such as
//   # the teller's reader
//   COM1 = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KXYZ-if00-port0
// Blank lines and lines starting with '#' are skipped. A line that cannot be
// read (no '=', a name other than COM<N> with N from 1 to 255, a device that
// is not an absolute path, a number mapped twice in one file) is reported
// with its file and line number and skipped, never guessed.
//
// A number maps by the first of: ORVA_COM<N> in the environment (set and not
// empty), the user's file, the system's file, /dev/ttyS<N-1>.
#include <string>
#include <vector>

namespace orva::platform {

struct PortMapping {
  enum class From { environment, user_file, system_file, fallback };
  int port = 0;
  std::string device;  // "" for numbers below 1
  From from = From::fallback;
  // Where the mapping came from, for a person: "ORVA_COM1",
  // "/etc/orva/ports.conf:3", or "default (/dev/ttyS<N-1>)".
  std::string source;
};

// The mapping of one port number.
PortMapping map_port(int port_number);

// The numbers the environment or a map file names, ascending, each once.
std::vector<int> mapped_port_numbers();

// The two files in the order they are consulted (user's, system's), whether
// or not they exist.
std::vector<std::string> port_map_files();

// The lines of both files that could not be read, as
// "<file>:<line>: <reason>: <the line>".
std::vector<std::string> port_map_problems();

}  // namespace orva::platform
