#pragma once
// Splitting the caller's parameter texts (AID lists, request strings).
#include <cstddef>
#include <string>
#include <string_view>

namespace orva::control {

// 0 for an empty text, otherwise 1 plus the number of separators in it.
int CountFields(std::string_view text, char separator);

// Field n (counted from 1) of the text: the stretch after the (n-1)-th
// separator up to the next one, blanks at its start skipped, cut to size - 1
// characters, then trimmed of white space at both ends. An empty field, n
// beyond the last field or a size of 0 gives an empty text.
std::string GetField(std::string_view text, char separator, int n, std::size_t size);

// 1-based position of the first occurrence of c in text, or -1.
int FindChar(std::string_view text, char c);

}  // namespace orva::control
