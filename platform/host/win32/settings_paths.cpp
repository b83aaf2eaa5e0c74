/*
 * Looks up per-user and machine-wide directories in environment variables; an unset, overlong or
 * relative value counts as absent.
 */
#include "platform/host/settings_paths.h"

#include <windows.h>

#include <string>

namespace orva::platform {
namespace {

// An absolute directory from the environment, or empty.
std::filesystem::path directory_from(const wchar_t* variable) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetEnvironmentVariableW(variable, buffer, MAX_PATH + 1);
  // On success n leaves out the ending zero; when the buffer is too small it is the size needed,
  // above MAX_PATH.
  if (n == 0 || n > MAX_PATH) return {};
  std::filesystem::path path(std::wstring(buffer, n));
  return path.is_absolute() ? path : std::filesystem::path();
}

}  // namespace

std::vector<std::filesystem::path> settings_directories() {
  std::vector<std::filesystem::path> found;
  for (const wchar_t* variable : {L"APPDATA", L"ProgramData"}) {
    if (auto path = directory_from(variable); !path.empty()) found.push_back(std::move(path));
  }
  return found;
}

std::filesystem::path log_directory() { return directory_from(L"LOCALAPPDATA"); }

}  // namespace orva::platform
