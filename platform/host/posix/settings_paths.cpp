#include "platform/host/settings_paths.h"

#include <cstdlib>

namespace orva::platform {

std::vector<std::filesystem::path> settings_directories() {
  std::vector<std::filesystem::path> found;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    found.emplace_back(xdg);
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    found.push_back(std::filesystem::path(home) / ".config");
  }
  found.emplace_back("/etc");
  return found;
}

std::filesystem::path log_directory() { return {}; }

}  // namespace orva::platform
