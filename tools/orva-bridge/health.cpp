#include "tools/orva-bridge/health.h"

#include <charconv>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "control/include/orva_automation.h"
#include "platform/host/environment.h"
#include "platform/port_map.h"
#include "platform/serial_port.h"

namespace orva::bridge {
namespace {

// The port numbers ORVA_COM<N> variables map (1 to 255); on Windows, which
// maps its COM ports itself, none.
std::set<int> mapped_ports() {
  std::set<int> ports;
  for (const auto& [name, value] : platform::environment_with_prefix("ORVA_COM")) {
    const std::string_view digits = std::string_view(name).substr(8);
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && n >= 1 &&
        n <= 255 && !value.empty() && platform::serial_device_path(n) == value) {
      ports.insert(n);
    }
  }
  return ports;
}

}  // namespace

std::string health_json(bool control_created) {
  using nlohmann::json;
  std::set<int> ports = mapped_ports();
  for (const int n : platform::mapped_port_numbers()) ports.insert(n);
  ports.insert(1);
  json list = json::array();
  for (const int n : ports) {
    const platform::PortMapping mapping = platform::map_port(n);
    std::error_code ec;
    list.push_back({{"port", n},
                    {"name", "COM" + std::to_string(n)},
                    {"device", mapping.device},
                    {"set_by", mapping.from == platform::PortMapping::From::fallback ? "default" : mapping.source},
                    {"present", std::filesystem::exists(mapping.device, ec)}});
  }
  const json health = {
      {"service", "orva-bridge"},
      {"version", std::to_string(ORVA_AUTOMATION_VERSION_MAJOR) + "." +
                      std::to_string(ORVA_AUTOMATION_VERSION_MINOR) + "." +
                      std::to_string(ORVA_AUTOMATION_VERSION_PATCH)},
      {"control", {{"created", control_created}, {"progid", ORVA_PROGID_QXB_KRDS_ORVA}}},
      {"reader", {{"rule", platform::serial_device_rule()}, {"ports", list}}}};
  return health.dump();
}

}  // namespace orva::bridge
