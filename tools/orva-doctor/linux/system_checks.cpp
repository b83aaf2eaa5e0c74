// orva-doctor's checks of what Linux has of its own: serial devices and
// who may open them, services that grab USB serial adapters, the port map,
// HID readers through sysfs, pcscd, the project's registry and the shared
// objects' versions. Everything is read below --root when one is given.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "control/include/orva_identities.h"
#include "platform/host/environment.h"
#include "platform/port_map.h"
#include "platform/serial_port.h"
#include "registry/registry.h"
#include "tools/orva-doctor/checks.h"

namespace orva::doctor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::FileStatus;

// At most this much of one system file is read: they are all short.
constexpr std::streamsize kMaxFileBytes = 64 * 1024;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text(static_cast<std::size_t>(kMaxFileBytes), '\0');
  in.read(text.data(), kMaxFileBytes);
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string octal_mode(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

struct Group {
  std::string name;
  std::vector<std::string> members;
};

// /etc/group of the tree: gid -> name and members.
std::map<unsigned, Group> read_groups(const std::string& root) {
  std::map<unsigned, Group> groups;
  std::istringstream lines(read_file(root + "/etc/group"));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
    if (fields.size() < 3) continue;
    unsigned gid = 0;
    try {
      gid = static_cast<unsigned>(std::stoul(fields[2]));
    } catch (const std::exception&) {
      continue;
    }
    Group group{fields[0], {}};
    if (fields.size() > 3) {
      std::istringstream names(fields[3]);
      for (std::string name; std::getline(names, name, ',');) group.members.push_back(name);
    }
    groups.emplace(gid, std::move(group));
  }
  return groups;
}

// The version a shared object's file name carries: libX.so.1.0.0 ->
// "1.0.0" ("" for a name without one).
std::string so_version(const std::string& file) {
  const auto so = file.find(".so.");
  return so == std::string::npos ? "" : file.substr(so + 4);
}

// What the Linux checks learn on the way and use again.
struct Linux {
  Context& base;
  std::map<unsigned, Group> groups;
  bool modem_manager_running = false;
  bool brltty_present = false;
};

std::string group_name(const Linux& c, unsigned gid) {
  const auto it = c.groups.find(gid);
  return it != c.groups.end() ? it->second.name : std::to_string(gid);
}

// Who may open a node: its group and mode, whether this user is in the
// group now, or only in /etc/group (a new member who has not logged in again).
// `shown` is the path as the user knows it, `path` the one in the tree.
void describe_access(Linux& c, const std::string& what, const std::string& shown, const std::string& path,
                     const FileStatus& status, json& out) {
  out["mode"] = octal_mode(status.mode);
  out["owner_uid"] = status.uid;
  out["group"] = group_name(c, status.gid);
  const bool in_session = std::find(c.base.user.gids.begin(), c.base.user.gids.end(), status.gid) != c.base.user.gids.end();
  bool listed = false;
  if (const auto it = c.groups.find(status.gid); it != c.groups.end()) {
    listed = std::find(it->second.members.begin(), it->second.members.end(), c.base.user.name) !=
             it->second.members.end();
  }
  out["user_in_group"] = in_session;
  const bool may_open = platform::may_read_write(path);
  out["may_open"] = may_open;
  if (!may_open) {
    std::string text = what + ": " + shown + " (mode " + octal_mode(status.mode) + ", group " +
                       group_name(c, status.gid) + ") may not be opened by " +
                       (c.base.user.name.empty() ? "uid " + std::to_string(c.base.user.uid) : c.base.user.name);
    if (listed && !in_session) {
      text += "; the user is in group " + group_name(c, status.gid) + " since the last login: log in again";
    } else if (!in_session) {
      text += "; add the user to group " + group_name(c, status.gid) + " (usermod -aG " +
              group_name(c, status.gid) + " USER) or install the udev rules";
    }
    c.base.problems.push_back(text);
  }
}

bool process_running(const std::string& root, const std::string& name) {
  std::error_code error;
  for (fs::directory_iterator it(root + "/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      continue;
    }
    if (trim(read_file(it->path().string() + "/comm")) == name) return true;
  }
  return false;
}

bool any_exists(const std::string& root, std::initializer_list<const char*> paths) {
  std::error_code error;
  for (const char* path : paths) {
    if (fs::exists(root + path, error)) return true;
  }
  return false;
}

json check_services(Linux& c) {
  const std::string& root = c.base.options.root;
  json out;
  const bool mm_installed = any_exists(root, {"/usr/sbin/ModemManager", "/sbin/ModemManager"});
  c.modem_manager_running = process_running(root, "ModemManager");
  out["modemmanager"] = {{"installed", mm_installed}, {"running", c.modem_manager_running}};
  const bool brltty_installed = any_exists(root, {"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty"});
  const bool brltty_running = process_running(root, "brltty");
  c.brltty_present = brltty_installed || brltty_running;
  out["brltty"] = {{"installed", brltty_installed}, {"running", brltty_running}};
  return out;
}

// The kernel's name of a tty below /dev (ttyUSB0 for /dev/ttyUSB0 or a
// by-id link to it), and whether it is a USB adapter.
bool is_usb_serial(const std::string& name) { return name.starts_with("ttyUSB") || name.starts_with("ttyACM"); }

// udev's record of a tty (through /sys/class/tty/NAME/dev to
// /run/udev/data/cMAJOR:MINOR): whether ModemManager is told to ignore it.
bool modem_manager_ignores(const std::string& root, const std::string& name) {
  const std::string numbers = trim(read_file(root + "/sys/class/tty/" + name + "/dev"));
  if (numbers.empty()) return false;
  std::istringstream lines(read_file(root + "/run/udev/data/c" + numbers));
  for (std::string line; std::getline(lines, line);) {
    if (line == "E:ID_MM_DEVICE_IGNORE=1") return true;
  }
  return false;
}

json check_port(Linux& c, int number) {
  json out;
  out["port"] = number;
  const std::string variable = "ORVA_COM" + std::to_string(number);
  const platform::PortMapping mapping = platform::map_port(number);
  const std::string& device = mapping.device;
  out["device"] = device;
  out["mapped_by"] = mapping.source;
  const std::string label = "port " + std::to_string(number);
  if (device.empty()) {
    c.base.problems.push_back(label + ": no device for this port number");
    return out;
  }
  const std::string path = device.starts_with("/") ? c.base.options.root + device : device;
  const FileStatus status = platform::probe_file(path);
  out["exists"] = status.exists;
  if (!status.exists) {
    out["error"] = status.error;
    c.base.problems.push_back(label + ": " + device + " does not exist (" + status.error + ")" +
                         (mapping.from == platform::PortMapping::From::fallback
                              ? "; map COM" + std::to_string(number) + " in ports.conf or set " + variable +
                                    " to the reader's device"
                              : ""));
    return out;
  }
  std::string resolved = status.resolved;
  if (!c.base.options.root.empty() && resolved.starts_with(c.base.options.root)) resolved.erase(0, c.base.options.root.size());
  out["resolved"] = resolved;
  out["character_device"] = status.is_char_device;
  describe_access(c, label, device, path, status, out);
  if (!status.is_char_device) c.base.problems.push_back(label + ": " + device + " is not a device node");

  // The library's own open: the lock, the line settings, the OS's reason.
  platform::SerialPort port;
  const bool opened = note_open(port, port.open_path(path, platform::LineSettings{}), out);
  if (!opened) c.base.problems.push_back(label + ": open failed: " + port.last_error());
  port.close();
  // Asked by its number, as programs open it: only on the machine itself.
  if (opened && c.base.options.ask_reader && c.base.options.root.empty()) out["reader"] = ask_reader(number);

  const std::string name = fs::path(resolved).filename().string();
  if (is_usb_serial(name)) {
    const bool ignored = modem_manager_ignores(c.base.options.root, name);
    out["modemmanager_ignores"] = ignored;
    if (c.modem_manager_running && !ignored) {
      c.base.problems.push_back(label + ": ModemManager runs and may probe " + resolved +
                           " (install the udev rules, which set ID_MM_DEVICE_IGNORE)");
    }
    if (c.brltty_present) {
      c.base.warnings.push_back(label + ": brltty is installed and may claim the USB serial adapter of " + resolved);
    }
  }
  return out;
}

json check_ports(Linux& c) {
  std::vector<std::pair<int, std::string>> ports;
  if (!c.base.options.ports.empty()) {
    for (int n : c.base.options.ports) ports.emplace_back(n, "");
  } else {
    for (const auto& [name, value] : platform::environment_with_prefix("ORVA_COM")) {
      const std::string digits = name.substr(8);
      if (digits.empty() || digits.size() > 4 ||
          !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        continue;
      }
      if (!value.empty()) ports.emplace_back(std::stoi(digits), "");
    }
    for (int n : platform::mapped_port_numbers()) ports.emplace_back(n, "");
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  }
  json out = json::array();
  for (auto& [number, unused] : ports) out.push_back(check_port(c, number));
  if (out.empty()) {
    c.base.warnings.push_back("no port in use: map COM<N> in ports.conf, set ORVA_COM<N> or name the port numbers");
  }
  return out;
}

// The port map files and the lines of them that could not be read.
json check_port_map(Linux& c) {
  json out;
  json files = json::array();
  for (const std::string& path : platform::port_map_files()) {
    files.push_back({{"path", path}, {"exists", platform::probe_file(path).exists}});
  }
  out["files"] = files;
  const auto problems = platform::port_map_problems();
  out["unreadable_lines"] = problems;
  for (const std::string& p : problems) c.base.warnings.push_back("port map: line skipped: " + p);
  return out;
}

// HID readers through sysfs (hidraw nodes of vendor 0471, products 0123 and
// 0124), and the ORVA_HID_<VVVV>_<PPPP> variables that replace them.
json check_hid(Linux& c) {
  json out;
  json found = json::array();
  std::error_code error;
  const std::string root = c.base.options.root;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(root + "/sys/class/hidraw", error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    std::istringstream lines(read_file(entry.string() + "/device/uevent"));
    std::string product;
    for (std::string line; std::getline(lines, line);) {
      if (line == "HID_ID=0003:00000471:00000123") product = "0123";
      if (line == "HID_ID=0003:00000471:00000124") product = "0124";
    }
    if (product.empty()) continue;
    const std::string node = "/dev/" + entry.filename().string();
    json reader = {{"vendor", "0471"}, {"product", product}, {"node", node}};
    const FileStatus status = platform::probe_file(root + node);
    reader["exists"] = status.exists;
    if (status.exists) {
      describe_access(c, "HID reader 0471:" + product, node, root + node, status, reader);
    } else {
      c.base.problems.push_back("HID reader 0471:" + product + ": " + node + " does not exist");
    }
    found.push_back(reader);
  }
  out["readers"] = found;
  json overrides = json::object();
  for (const auto& [name, value] : platform::environment_with_prefix("ORVA_HID_")) {
    overrides[name] = {{"path", value}, {"exists", platform::probe_file(value).exists}};
  }
  out["overrides"] = overrides;
  return out;
}

// A reader of the PC/SC driver in pcscd's configuration.
struct PcscReader {
  std::string file;  // as the user knows it, e.g. /etc/reader.conf.d/orva
  std::string name;  // FRIENDLYNAME
  std::string device;
};

// The serial readers that /etc/reader.conf.d gives the driver (LIBPATH
// .../libifd-orva.so): DEVICENAME without its ":BAUD".
std::vector<PcscReader> pcsc_readers(const std::string& root) {
  std::vector<PcscReader> out;
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(root + "/etc/reader.conf.d", error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::istringstream lines(read_file(file.string()));
    PcscReader reader{"/etc/reader.conf.d/" + file.filename().string(), "", ""};
    std::string library;
    const auto finish = [&] {
      if (fs::path(library).filename() == "libifd-orva.so" && reader.device.starts_with("/")) out.push_back(reader);
      reader.name.clear();
      reader.device.clear();
      library.clear();
    };
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string key, value;
      words >> key;
      std::getline(words >> std::ws, value);
      value = trim(value);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (key == "FRIENDLYNAME") {
        if (!reader.name.empty()) finish();
        reader.name = value;
      } else if (key == "DEVICENAME") {
        const auto colon = value.rfind(':');
        const bool rate = colon != std::string::npos && colon + 1 < value.size() &&
                          std::all_of(value.begin() + static_cast<long>(colon) + 1, value.end(),
                                      [](char ch) { return ch >= '0' && ch <= '9'; });
        reader.device = rate ? value.substr(0, colon) : value;
      } else if (key == "LIBPATH") {
        library = value;
      }
    }
    finish();
  }
  return out;
}

// The devices each running pcscd holds open: device path -> pid.
std::map<std::string, std::string> pcscd_devices(const std::string& root, bool* running) {
  std::map<std::string, std::string> held;
  *running = false;
  std::error_code error;
  for (fs::directory_iterator it(root + "/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) ||
        trim(read_file(it->path().string() + "/comm")) != "pcscd") {
      continue;
    }
    *running = true;
    std::error_code fd_error;
    for (fs::directory_iterator fd(it->path() / "fd", fd_error), fd_end; !fd_error && fd != fd_end;
         fd.increment(fd_error)) {
      std::error_code link_error;
      const fs::path target = fs::read_symlink(fd->path(), link_error);
      if (!link_error) held.emplace(target.string(), pid);
    }
  }
  return held;
}

// The PC/SC driver's serial readers: a port that pcscd holds for it is
// closed to the control and the libraries (one holder at a time).
json check_pcsc(Linux& c, const json& ports) {
  json out;
  bool running = false;
  const auto held = pcscd_devices(c.base.options.root, &running);
  out["pcscd_running"] = running;
  json readers = json::array();
  for (const PcscReader& r : pcsc_readers(c.base.options.root)) {
    std::string resolved = platform::probe_file(c.base.options.root + r.device).resolved;
    if (!c.base.options.root.empty() && resolved.starts_with(c.base.options.root)) resolved.erase(0, c.base.options.root.size());
    auto holder = held.find(r.device);
    if (holder == held.end() && !resolved.empty()) holder = held.find(resolved);
    json entry = {{"file", r.file}, {"name", r.name}, {"device", r.device}};
    entry["held_by_pcscd"] = holder != held.end() ? json(std::stoi(holder->second)) : json(nullptr);
    std::string port_label;
    for (const auto& p : ports) {
      const std::string device = p.value("device", "");
      const std::string port_resolved = p.value("resolved", "");
      if (device == r.device || (!resolved.empty() && port_resolved == resolved)) {
        port_label = "port " + std::to_string(p["port"].get<int>()) + ": ";
      }
    }
    const std::string reader = "the PC/SC reader \"" + r.name + "\" (" + r.file + ")";
    if (holder != held.end()) {
      const std::string text = port_label + r.device + " is held by pcscd (pid " + holder->second + ") for " + reader;
      if (port_label.empty()) {
        c.base.warnings.push_back(text);
      } else {
        c.base.problems.push_back(text + ": the control and the libraries cannot open it while pcscd runs; stop pcscd "
                                    "or take the reader out of " + r.file);
      }
    } else if (!port_label.empty()) {
      c.base.warnings.push_back(port_label + r.device + " is also " + reader + ": pcscd takes it when it starts");
    }
    readers.push_back(entry);
  }
  out["readers"] = readers;
  return out;
}

}  // namespace

void check_system(Context& base, nlohmann::json& report) {
  Linux c{base, read_groups(base.options.root)};
  report["services"] = check_services(c);
  report["port_map"] = check_port_map(c);
  report["ports"] = check_ports(c);
  report["hid"] = check_hid(c);
  report["pcsc"] = check_pcsc(c, report["ports"]);
}

// The project's registry: the directories a container searches, and the
// class the first that has the ProgID names.
nlohmann::json check_control_registration(Context& c) {
  const std::string progid = ORVA_PROGID_QXB_KRDS_ORVA;
  json registration;
  const registry::ProgIdLookup found = registry::find_class_by_progid(progid);
  registration["view"] = found.status == registry::Status::not_found ? std::string("registry")
                                                                     : found.directory.string();
  registration["registered"] = found.status == registry::Status::ok;
  if (found.status == registry::Status::ok) {
    registration["clsid"] = registry::guid_text(found.clsid);
    registration["module"] = found.module;
    registration["threading_model"] = found.threading_model;
    const FileStatus module = platform::probe_file(found.module);
    registration["module_exists"] = module.exists;
    registration["version"] = so_version(fs::path(module.resolved).filename().string());
    if (!module.exists) {
      c.problems.push_back("control: " + progid + " names the module " + found.module + ", which does not exist");
    }
  } else {
    std::string where;
    for (const auto& dir : registry::search_directories()) where += (where.empty() ? "" : ", ") + dir.string();
    registration["error"] = std::string(registry::status_text(found.status)) +
                            (found.error ? " (" + found.error.message() + ")" : "");
    c.problems.push_back("control: " + progid + " " + registry::status_text(found.status) + " (searched " + where +
                         "): orva-ctl register registers the control");
  }
  return {{"progid", progid}, {"registrations", json::array({registration})}};
}

// The installed file behind each deliverable's soname (what a runtime
// installation has; the development link libX.so may be missing), and the
// version its name carries (libX.so.1 -> libX.so.1.0.0).
nlohmann::json check_versions(Context& c) {
  json out;
  out["orva-doctor"] = ORVA_DOCTOR_VERSION;
  for (const char* library : {"ORVA_ReaderKit", "WQKT_API", "QXB_KRDS_ORVA"}) {
    const std::string path = c.options.library_dir + "/lib" + library + ".so.1";
    const FileStatus status = platform::probe_file(path);
    json entry = {{"path", path}, {"found", status.exists}};
    if (status.exists) {
      const std::string file = fs::path(status.resolved).filename().string();
      entry["file"] = file;
      entry["version"] = so_version(file);
    } else {
      c.warnings.push_back(std::string("lib") + library + ".so.1 not found in " + c.options.library_dir);
    }
    out[library] = entry;
  }
  return out;
}

}  // namespace orva::doctor
