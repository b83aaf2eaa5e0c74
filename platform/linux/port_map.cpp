#include "platform/port_map.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

namespace orva::platform {
namespace {

constexpr int kHighestMappedPort = 255;
constexpr std::size_t kLongestLine = 4096;

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string user_file() {
  std::string config = env_or_empty("XDG_CONFIG_HOME");
  if (config.empty()) {
    const std::string home = env_or_empty("HOME");
    if (home.empty()) return {};
    config = home + "/.config";
  }
  return config + "/orva/ports.conf";
}

std::string system_file() {
  const std::string other = env_or_empty("ORVA_SYSTEM_PORTS_CONF");
  return other.empty() ? "/etc/orva/ports.conf" : other;
}

// COM<N>, either case, N from 1 to 255 without leading zeros; 0 otherwise.
int port_of_name(const std::string& name) {
  if (name.size() < 4 || name.size() > 6) return 0;
  for (int i = 0; i < 3; ++i) {
    if ((name[i] | 0x20) != "com"[i]) return 0;
  }
  if (name[3] == '0') return 0;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n <= kHighestMappedPort ? n : 0;
}

struct FileLine {
  int port;
  std::string device;
  int line;
};

struct ReadFile {
  std::vector<FileLine> lines;
  std::vector<std::string> problems;
};

ReadFile read_map(const std::string& path) {
  ReadFile read;
  if (path.empty()) return read;
  std::ifstream in(path);
  if (!in) return read;
  std::set<int> seen;
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    auto problem = [&](const std::string& reason) {
      std::string shown = trim(raw);
      if (shown.size() > 80) shown = shown.substr(0, 80) + "...";
      read.problems.push_back(path + ":" + std::to_string(number) + ": " + reason + ": " + shown);
    };
    if (raw.size() > kLongestLine) {
      problem("line too long");
      continue;
    }
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      problem("expected COM<N> = /dev/...");
      continue;
    }
    const int port = port_of_name(trim(line.substr(0, equals)));
    const std::string device = trim(line.substr(equals + 1));
    if (port == 0) {
      problem("not a port name (COM1 to COM255)");
    } else if (device.empty() || device[0] != '/') {
      problem("the device must be an absolute path");
    } else if (!seen.insert(port).second) {
      problem("COM" + std::to_string(port) + " is mapped twice in this file");
    } else {
      read.lines.push_back(FileLine{port, device, number});
    }
  }
  return read;
}

}  // namespace

PortMapping map_port(int port_number) {
  PortMapping m;
  m.port = port_number;
  if (port_number < 1) {
    m.source = "no device for numbers below 1";
    return m;
  }
  const std::string variable = "ORVA_COM" + std::to_string(port_number);
  if (std::string value = env_or_empty(variable.c_str()); !value.empty()) {
    m.device = std::move(value);
    m.from = PortMapping::From::environment;
    m.source = variable;
    return m;
  }
  const std::pair<std::string, PortMapping::From> files[] = {{user_file(), PortMapping::From::user_file},
                                                            {system_file(), PortMapping::From::system_file}};
  for (const auto& [path, from] : files) {
    for (const FileLine& line : read_map(path).lines) {
      if (line.port != port_number) continue;
      m.device = line.device;
      m.from = from;
      m.source = path + ":" + std::to_string(line.line);
      return m;
    }
  }
  m.device = "/dev/ttyS" + std::to_string(port_number - 1);
  m.source = "default (/dev/ttyS<N-1>)";
  return m;
}

std::vector<int> mapped_port_numbers() {
  std::set<int> numbers;
  for (const std::string& path : {user_file(), system_file()}) {
    for (const FileLine& line : read_map(path).lines) numbers.insert(line.port);
  }
  return {numbers.begin(), numbers.end()};
}

std::vector<std::string> port_map_files() {
  std::vector<std::string> files;
  if (std::string user = user_file(); !user.empty()) files.push_back(std::move(user));
  files.push_back(system_file());
  return files;
}

std::vector<std::string> port_map_problems() {
  std::vector<std::string> problems;
  for (const std::string& path : {user_file(), system_file()}) {
    auto read = read_map(path);
    problems.insert(problems.end(), read.problems.begin(), read.problems.end());
  }
  return problems;
}

}  // namespace orva::platform
