#include "platform/host/windows_registry.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <iterator>

#include "platform/host/win32/wide_text.h"

namespace orva::platform {
namespace {

// "COM12" -> 12; 0 for any other name.
int com_number(const wchar_t* name) {
  if (std::wcsncmp(name, L"COM", 3) != 0) return 0;
  int number = 0;
  const wchar_t* digit = name + 3;
  if (*digit == L'\0' || *digit == L'0') return 0;
  for (; *digit != L'\0'; ++digit) {
    if (!std::iswdigit(*digit) || number > 25) return 0;
    number = number * 10 + (*digit - L'0');
  }
  return number <= 256 ? number : 0;
}

}  // namespace

// Every MS-DOS device name, one zero-ended name after another; the buffer
// grows until the list fits (bounded: a list of a few megabytes is not one).
std::vector<int> present_com_ports() {
  std::vector<int> ports;
  std::vector<wchar_t> names(16 * 1024);
  constexpr std::size_t kLargest = 4 * 1024 * 1024;
  for (;;) {
    const DWORD n = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
    if (n != 0) {
      names.resize(n);
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() >= kLargest) return ports;
    names.resize(names.size() * 2);
  }
  names.push_back(L'\0');
  for (const wchar_t* name = names.data(); *name != L'\0'; name += std::wcslen(name) + 1) {
    if (const int number = com_number(name); number > 0) ports.push_back(number);
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

std::optional<std::string> read_class_value(RegistryView view, const std::string& key, const std::string& name) {
  const REGSAM sam = KEY_QUERY_VALUE | (view == RegistryView::bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, to_wide(key).c_str(), 0, sam, &handle) != ERROR_SUCCESS) return std::nullopt;
  const std::wstring value_name = to_wide(name);
  DWORD type = 0;
  DWORD bytes = 0;
  std::optional<std::string> out;
  // Sized by the first call; a value that grows in between fails the
  // second, which then reports nothing rather than a cut text.
  if (RegQueryValueExW(handle, value_name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes <= 64 * 1024) {
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(handle, value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) ==
        ERROR_SUCCESS) {
      text.resize(std::min<std::size_t>(got / sizeof(wchar_t), text.size()));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      if (type == REG_EXPAND_SZ) {
        wchar_t expanded[MAX_PATH * 4];
        const DWORD n = ExpandEnvironmentStringsW(text.c_str(), expanded, static_cast<DWORD>(std::size(expanded)));
        if (n > 0 && n <= std::size(expanded)) text = expanded;
      }
      out = to_narrow(text);
    }
  }
  RegCloseKey(handle);
  return out;
}

}  // namespace orva::platform
