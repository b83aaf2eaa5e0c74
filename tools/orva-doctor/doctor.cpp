#include "tools/orva-doctor/doctor.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "common/hex.h"
#include "platform/dynamic_library.h"
#include "platform/paths.h"
#include "platform/serial_port.h"
#include "readerkit/ORVA_ReaderKit.h"
#include "tools/orva-bridge/config.h"
#include "tools/orva-bridge/metrics.h"
#include "tools/orva-doctor/bridge_probe.h"
#include "tools/orva-doctor/checks.h"

namespace orva::doctor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::FileStatus;

// The rates the reader is asked at: its modules' own rate first.
constexpr int kQueryBauds[] = {9600, 115200};
// Get_DevInfo's answer: 37 bytes.
constexpr std::size_t kDeviceInfoSize = 37;
// How long the bridge has to answer /health.
constexpr int kBridgeTimeoutMs = 2000;

// Whether a file can be written: the file itself when it is there, else
// the nearest folder above it that is (the writer creates the rest).
bool may_write_file(const fs::path& file) {
  if (platform::probe_file(file.string()).exists) return platform::may_read_write(file.string());
  for (fs::path dir = file.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (platform::probe_file(dir.string()).exists) return platform::may_write_directory(dir.string());
    if (dir == dir.parent_path()) break;
  }
  return false;
}

json check_photo_decoder(Context& c) {
  const std::string name = platform::shared_library_name("WltRS.dll");
  platform::DynamicLibrary library;
  const bool found = library.open(name);
  const bool entry = found && library.symbol("GetBmp") != nullptr;
  if (!found) {
    c.warnings.push_back("photo decoder " + name + " not found: ID card photos cannot be decoded (set ORVA_DLL_WLTRS): " +
                         library.last_error());
  } else if (!entry) {
    c.warnings.push_back("photo decoder " + name + " has no GetBmp entry");
  }
  json out = {{"library", name}, {"found", found}, {"entry_point", entry}};
  out["error"] = found ? std::string() : library.last_error();
  return out;
}

// The bridge's settings file and what it says, read once for the bridge's
// checks; a file that cannot be read is a warning.
struct BridgeSettings {
  std::string file;  // "" when there is none
  bridge::BridgeConfig config;
  std::string error;
};

BridgeSettings read_bridge_settings(Context& c) {
  BridgeSettings settings;
  settings.file = bridge::default_config_file();
  if (!settings.file.empty() && !bridge::read_config_file(settings.file, settings.config, settings.error)) {
    c.warnings.push_back("bridge settings: " + settings.error);
  }
  return settings;
}

// The bridge's metrics file, where its settings put it: whether the
// exporter's directory is there, and how old the file is.
json check_bridge_metrics(Context& c, const BridgeSettings& settings) {
  json out;
  out["settings"] = settings.file;
  if (!settings.error.empty()) {
    out["error"] = settings.error;
    return out;
  }
  const bridge::BridgeConfig& config = settings.config;
  out["directory"] = config.metrics_dir;
  out["interval_seconds"] = config.metrics_interval_seconds;
  if (config.metrics_dir.empty()) return out;
  const bool directory = platform::probe_file(config.metrics_dir).exists;
  out["directory_exists"] = directory;
  const std::string file = (fs::path(config.metrics_dir) / bridge::kMetricsFileName).string();
  out["file"] = file;
  std::error_code ec;
  const auto written = fs::last_write_time(file, ec);
  out["exists"] = !ec;
  if (!ec) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(fs::file_time_type::clock::now() - written);
    out["age_seconds"] = age.count();
    if (age.count() > 3 * config.metrics_interval_seconds) {
      c.warnings.push_back("bridge metrics " + file + " is " + std::to_string(age.count()) +
                           " s old: the bridge is not running, or cannot write there");
    }
  }
  return out;
}

json check_control_log(Context& c) {
  const std::string path = platform::map_windows_path("c:\\tvpboc.log");
  const FileStatus status = platform::probe_file(path);
  const bool writable = status.exists ? platform::may_read_write(path)
                                      : platform::may_write_directory(fs::path(path).parent_path().string());
  if (!writable) c.problems.push_back("control log " + path + " is not writable");
  return {{"windows_path", "c:\\tvpboc.log"}, {"path", path}, {"exists", status.exists}, {"writable", writable}};
}

// The bridge as its settings describe it, and whether it answers on its
// port. /health is asked with the first allowed origin, as a page of it
// would (no refusal in the bridge's log); with none allowed the bridge's
// refusal still shows that it listens.
json check_bridge(Context& c, const BridgeSettings& settings) {
  json out;
  out["settings"] = settings.file;
  if (!settings.error.empty()) {
    out["error"] = settings.error;
    return out;
  }
  const bridge::BridgeConfig& config = settings.config;
  out["port"] = config.port;
  out["origins"] = config.origins;
  const fs::path log = bridge::log_file();
  out["log"] = log.string();
  out["log_writable"] = log.empty() ? json(nullptr) : json(may_write_file(log));
  if (config.origins.empty()) {
    c.warnings.push_back("bridge: no page origin is allowed" +
                         (settings.file.empty() ? std::string(" (no settings file)") : " in " + settings.file) +
                         ": teller pages cannot use the reader through it");
  }
  const BridgeAnswer answer =
      ask_bridge_health(config.port, config.origins.empty() ? std::string() : config.origins.front(), kBridgeTimeoutMs);
  const json health = json::parse(answer.body, nullptr, false);
  // Its own answer, or its refusal of a request from no allowed origin.
  const bool bridge = (answer.status == 200 && health.is_object() && health.value("service", "") == "orva-bridge") ||
                      (answer.status == 403 && answer.body == "origin not allowed\n");
  out["listening"] = bridge;
  if (answer.status != 0) out["status"] = answer.status;
  if (!bridge) {
    out["error"] = answer.connected ? (answer.status != 0 ? "another service answers on this port" : answer.error)
                                    : answer.error;
    c.warnings.push_back("bridge: nothing answers as the bridge on 127.0.0.1:" + std::to_string(config.port) + " (" +
                         out["error"].get<std::string>() + ")");
  } else if (health.contains("control")) {
    out["version"] = health.value("version", "");
    out["control_created"] = health["control"].value("created", false);
    if (!out["control_created"].get<bool>()) {
      c.problems.push_back("bridge: it runs but could not create the control (its log says why)");
    }
  }
  return out;
}

}  // namespace

bool note_open(const platform::SerialPort& port, bool opened, nlohmann::json& out) {
  out["opened"] = opened;
  out["in_use"] = !opened && port.last_error().ends_with(": already in use");
  if (!opened) out["open_error"] = port.last_error();
  return opened;
}

nlohmann::json ask_reader(int port) {
  json out;
  for (const int baud : kQueryBauds) {
    if (Open_Com(port, baud) != 0) {
      out["answered"] = false;
      out["error"] = "the reader library could not open the port";
      return out;
    }
    std::array<unsigned char, kDeviceInfoSize> info{};
    const int result = Get_DevInfo(info.data());
    Close_Com();
    if (result == 0) {
      // The device information is text, ended by a zero byte or spaces.
      std::string text;
      for (const unsigned char byte : info) {
        if (byte == 0) break;
        text.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?');
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out["answered"] = true;
      out["baud"] = baud;
      out["device_info"] = text;
      out["device_info_hex"] = hex::to_hex(info);
      return out;
    }
  }
  out["answered"] = false;
  return out;
}

nlohmann::json examine(const Options& options) {
  Context c;
  c.options = options;
  c.user = platform::current_user();
  json report;
  report["user"] = {{"uid", c.user.uid}, {"name", c.user.name}};
  check_system(c, report);
  // A reader is found when a port answers its query or a HID reader is
  // there; the ports that were only opened do not tell.
  bool answered = false;
  std::string tried;
  for (const auto& port : report["ports"]) {
    if (!port.contains("reader")) continue;
    tried += (tried.empty() ? "" : ", ") + std::to_string(port["port"].get<int>());
    answered = answered || port["reader"]["answered"].get<bool>();
  }
  if (!answered && !tried.empty() && report["hid"]["readers"].empty()) {
    c.problems.push_back("no port answers as the reader (asked: port " + tried +
                         "): is it connected, switched on, and on one of these ports?");
  }
  report["photo_decoder"] = check_photo_decoder(c);
  report["control_log"] = check_control_log(c);
  report["control"] = check_control_registration(c);
  const BridgeSettings bridge_settings = read_bridge_settings(c);
  report["bridge"] = check_bridge(c, bridge_settings);
  report["bridge_metrics"] = check_bridge_metrics(c, bridge_settings);
  report["versions"] = check_versions(c);
  report["problems"] = c.problems;
  report["warnings"] = c.warnings;
  report["ok"] = c.problems.empty();
  return report;
}

}  // namespace orva::doctor
