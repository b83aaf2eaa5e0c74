#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orva::platform {
namespace {

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

void make_dirs(const std::string& dir) {
  std::string partial;
  for (std::size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || (dir[i] == '/' && i > 0)) {
      partial = dir.substr(0, i);
      ::mkdir(partial.c_str(), 0700);  // existing components are fine
    }
  }
}

}  // namespace

std::string drive_c_directory() {
  std::string dir = env_or_empty("ORVA_DRIVE_C");
  if (!dir.empty()) return dir;
  std::string state = env_or_empty("XDG_STATE_HOME");
  if (state.empty()) {
    const std::string home = env_or_empty("HOME");
    if (!home.empty()) state = home + "/.local/state";
  }
  dir = state.empty() ? "/tmp/orva-drive_c-" + std::to_string(::getuid())
                      : state + "/orva/drive_c";
  make_dirs(dir);
  return dir;
}

std::string map_windows_path(std::string_view path) {
  const bool on_drive_c = path.size() >= 3 && (path[0] == 'c' || path[0] == 'C') &&
                          path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  if (!on_drive_c) return std::string(path);

  std::vector<std::string> parts;
  std::string current;
  auto flush = [&] {
    if (current == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!current.empty() && current != ".") {
      parts.push_back(current);
    }
    current.clear();
  };
  for (char c : path.substr(3)) {
    if (c == '\\' || c == '/') {
      flush();
    } else {
      current.push_back(c);
    }
  }
  flush();

  std::string result = drive_c_directory();
  for (const auto& part : parts) result += "/" + part;
  return result;
}

}  // namespace orva::platform
