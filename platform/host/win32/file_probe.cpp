#include "platform/host/file_probe.h"

#include <windows.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/host/win32/wide_text.h"

namespace orva::platform {
// Windows has no mode bits, owners or groups in the POSIX sense: those
// fields stay 0, and the access checks below open the file instead.
FileStatus probe_file(const std::string& path) {
  FileStatus status;
  const std::wstring name = to_wide(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    status.error = std::system_category().message(static_cast<int>(GetLastError()));
    return status;
  }
  status.exists = true;
  status.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::error_code ec;
  const auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(name), ec);
  const std::wstring resolved = ec ? name : canonical.native();
  status.resolved = to_narrow(resolved.data(), resolved.size());
  return status;
}

// Opening for reading and writing with every sharing mode is what the log
// writer does; a file held without sharing by another process fails here
// as it would there.
bool may_read_write(const std::string& path) {
  const HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// A file is created in the folder and deleted when closed: the one test
// that answers for access lists, read-only media and virtualised folders.
bool may_write_directory(const std::string& path) {
  std::wstring name = to_wide(path);
  if (!name.empty() && name.back() != L'\\' && name.back() != L'/') name += L'\\';
  name += L"orva-doctor-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

UserIdentity current_user() {
  UserIdentity user;
  wchar_t name[257];
  DWORD size = static_cast<DWORD>(sizeof name / sizeof name[0]);
  if (GetUserNameW(name, &size) && size > 0) user.name = to_narrow(name, size - 1);
  return user;
}

}  // namespace orva::platform
