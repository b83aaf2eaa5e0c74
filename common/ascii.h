#pragma once
// ASCII case folding for protocol texts (tags, hex digits): no locale, and
// every byte outside 'a'..'z' passes unchanged.

namespace orva::ascii {

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace orva::ascii
