// What opening a port means on every system: its number maps to a device
// (serial_device_path), which the backend opens (open_path).
#include "platform/serial_port.h"

#include <string>

namespace orva::platform {

bool SerialPort::open(int port_number, const LineSettings& settings) {
  const std::string path = serial_device_path(port_number);
  if (path.empty()) {
    close();
    last_error_ = "port " + std::to_string(port_number) + ": no device for this port number";
    return false;
  }
  return open_path(path, settings);
}

}  // namespace orva::platform
