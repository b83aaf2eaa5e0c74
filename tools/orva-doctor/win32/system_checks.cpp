// orva-doctor's checks of what Windows has of its own: the COM ports the
// system names, HID readers through the HID class driver, the control's
// class in the 64-bit and the 32-bit view of the registry, and the version
// resources of the deliverables beside the program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "control/include/orva_identities.h"
#include "platform/hid.h"
#include "platform/host/environment.h"
#include "platform/host/windows_registry.h"
#include "platform/port_map.h"
#include "platform/serial_port.h"
#include "platform/version_resource.h"
#include "tools/orva-doctor/checks.h"

namespace orva::doctor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::uint16_t kReaderVendor = 0x0471;
constexpr std::uint16_t kReaderProducts[] = {0x0123, 0x0124};

// A version text "1.0.0.2" from the two words of a version resource.
std::string version_text(std::uint32_t most_significant, std::uint32_t least_significant) {
  return std::to_string(most_significant >> 16) + "." + std::to_string(most_significant & 0xFFFF) + "." +
         std::to_string(least_significant >> 16) + "." + std::to_string(least_significant & 0xFFFF);
}

// The version of a file's version resource, "" when it has none.
std::string file_version(const std::string& path) {
  std::uint32_t most = 0;
  std::uint32_t least = 0;
  return platform::read_version_resource(path, most, least) ? version_text(most, least) : std::string();
}

// Every present COM port (or those named), opened as the control opens it,
// and asked as the reader. A port that another program holds is only a
// warning: it may be a printer's; none answering is the summary's problem.
json check_ports(Context& c) {
  const std::vector<int> present = platform::present_com_ports();
  const bool named = !c.options.ports.empty();
  const std::vector<int> numbers = named ? c.options.ports : present;
  json out = json::array();
  for (const int number : numbers) {
    const platform::PortMapping mapping = platform::map_port(number);
    json port = {{"port", number}, {"device", mapping.device}, {"mapped_by", mapping.source}};
    const std::string label = "port " + std::to_string(number);
    const bool exists = std::find(present.begin(), present.end(), number) != present.end();
    port["exists"] = exists;
    if (!exists) {
      c.problems.push_back(label + ": COM" + std::to_string(number) + " is not present on this machine");
      out.push_back(port);
      continue;
    }
    platform::SerialPort serial;
    const bool opened = note_open(serial, serial.open(number, platform::LineSettings{}), port);
    serial.close();
    if (!opened) {
      const std::string text = label + ": open failed: " + serial.last_error();
      if (named) {
        c.problems.push_back(text);
      } else {
        c.warnings.push_back(text);
      }
    } else if (c.options.ask_reader) {
      port["reader"] = ask_reader(number);
    }
    out.push_back(port);
  }
  if (out.empty()) c.warnings.push_back("this machine has no COM port");
  return out;
}

json check_hid(Context&) {
  json readers = json::array();
  for (const platform::HidIdentity& device : platform::list_hid_devices(kReaderVendor, 0)) {
    if (std::find(std::begin(kReaderProducts), std::end(kReaderProducts), device.product) ==
        std::end(kReaderProducts)) {
      continue;
    }
    char product[8];
    std::snprintf(product, sizeof product, "%04X", device.product);
    readers.push_back({{"vendor", "0471"}, {"product", product}, {"node", device.path}, {"exists", true}});
  }
  // Simulated HID devices are reached through Unix sockets, on Linux only.
  return {{"readers", readers}, {"overrides", json::object()}};
}

}  // namespace

void check_system(Context& c, nlohmann::json& report) {
  report["ports"] = check_ports(c);
  report["hid"] = check_hid(c);
}

// ProgID -> class -> InprocServer32 in each view: 64-bit programs create
// the control from the first, 32-bit programs (most containers, 32-bit
// browsers) from the second.
nlohmann::json check_control_registration(Context& c) {
  const std::string progid = ORVA_PROGID_QXB_KRDS_ORVA;
  json registrations = json::array();
  std::vector<std::string> views_registered;
  for (const auto& [view, name] : {std::pair{platform::RegistryView::bits64, "64-bit"},
                                   std::pair{platform::RegistryView::bits32, "32-bit"}}) {
    json r = {{"view", name}};
    const auto clsid = platform::read_class_value(view, progid + "\\CLSID", "");
    r["registered"] = clsid.has_value();
    if (clsid) {
      r["clsid"] = *clsid;
      const std::string key = "CLSID\\" + *clsid + "\\InprocServer32";
      const std::string module = platform::read_class_value(view, key, "").value_or("");
      r["module"] = module;
      r["threading_model"] = platform::read_class_value(view, key, "ThreadingModel").value_or("");
      const bool exists = !module.empty() && platform::probe_file(module).exists;
      r["module_exists"] = exists;
      r["version"] = exists ? file_version(module) : "";
      if (!exists) {
        c.problems.push_back("control: " + progid + " (" + name + " view) names the module '" + module +
                             "', which does not exist: repair the installation");
      } else {
        views_registered.push_back(name);
      }
    }
    registrations.push_back(r);
  }
  if (registrations[0]["registered"] == false && registrations[1]["registered"] == false) {
    c.problems.push_back("control: " + progid +
                         " is not registered: install the ORVA Reader package (without it, regsvr32 QXB_KRDS_ORVA.ocx)");
  } else if (views_registered.size() == 1) {
    c.warnings.push_back("control: registered for " + views_registered.front() + " programs only: " +
                         (views_registered.front() == "64-bit" ? "32-bit" : "64-bit") +
                         " programs cannot create it (install that package too)");
  }
  return {{"progid", progid}, {"registrations", registrations}};
}

// The deliverables beside this program, as the installer puts them.
nlohmann::json check_versions(Context& c) {
  json out;
  out["orva-doctor"] = ORVA_DOCTOR_VERSION;
  for (const auto& [name, file] : {std::pair{"ORVA_ReaderKit", "ORVA_ReaderKit.dll"},
                                   std::pair{"WQKT_API", "WQKT_API.dll"},
                                   std::pair{"QXB_KRDS_ORVA", "QXB_KRDS_ORVA.ocx"}}) {
    const std::string path = (fs::path(c.options.library_dir) / file).string();
    const bool found = platform::probe_file(path).exists;
    json entry = {{"path", path}, {"found", found}};
    if (found) {
      entry["file"] = file;
      entry["version"] = file_version(path);
    } else {
      c.warnings.push_back(std::string(file) + " not found in " + c.options.library_dir);
    }
    out[name] = entry;
  }
  return out;
}

}  // namespace orva::doctor
