#include "platform/host/environment.h"

#include <windows.h>

#include <string_view>

namespace orva::platform {

void set_environment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}

std::vector<std::pair<std::string, std::string>> environment_with_prefix(const std::string& prefix) {
  std::vector<std::pair<std::string, std::string>> found;
  char* block = GetEnvironmentStringsA();
  if (block == nullptr) return found;
  // NAME=VALUE entries, each ended by a zero, the block by an empty one.
  for (const char* entry = block; *entry != '\0'; entry += std::string_view(entry).size() + 1) {
    const std::string_view text(entry);
    const auto equals = text.find('=', 1);  // "=C:=C:\..." entries start with '='
    if (equals == std::string_view::npos || !text.starts_with(prefix)) continue;
    found.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  FreeEnvironmentStringsA(block);
  return found;
}

}  // namespace orva::platform
