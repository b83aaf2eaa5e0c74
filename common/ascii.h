#pragma once
// ASCII case folding for protocol texts (tags, hex digits): no locale, and
// every byte outside 'a'..'z' passes unchanged.

#include <string_view>

namespace orva::ascii {

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether two names are the same but for ASCII letter case.
constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace orva::ascii
