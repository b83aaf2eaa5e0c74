// Windows maps its COM numbers itself: there is no map file and no
// variable, every number is the system's own device.
#include "platform/port_map.h"

#include "platform/serial_port.h"

namespace orva::platform {

PortMapping map_port(int port_number) {
  PortMapping mapping;
  mapping.port = port_number;
  mapping.device = serial_device_path(port_number);
  mapping.from = PortMapping::From::fallback;
  mapping.source = "default (" + mapping.device + ")";
  return mapping;
}

std::vector<int> mapped_port_numbers() { return {}; }

std::vector<std::string> port_map_files() { return {}; }

std::vector<std::string> port_map_problems() { return {}; }

}  // namespace orva::platform
