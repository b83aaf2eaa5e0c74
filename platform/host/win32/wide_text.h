/*
 * Converts in two passes, the first call measuring and the second filling a string of that size;
 * empty input and a failed conversion both give an empty string.
 */
#pragma once
// Texts between a code page (UTF-8 unless named) and Windows' UTF-16, for
// the host backend's sources only.
#include <windows.h>

#include <string>

namespace orva::platform {

inline std::wstring to_wide(const std::string& text, UINT code_page = CP_UTF8) {
  // The Windows call fails for a length of zero, so empty text returns early.
  if (text.empty()) return {};
  // The explicit length means no ending zero is needed or counted, so zeros inside the text
  // survive.
  const int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

inline std::string to_narrow(const wchar_t* text, std::size_t len, UINT code_page = CP_UTF8) {
  if (text == nullptr || len == 0) return {};
  const int n = WideCharToMultiByte(code_page, 0, text, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(code_page, 0, text, static_cast<int>(len), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

inline std::string to_narrow(const std::wstring& text, UINT code_page = CP_UTF8) {
  return to_narrow(text.data(), text.size(), code_page);
}

}  // namespace orva::platform
