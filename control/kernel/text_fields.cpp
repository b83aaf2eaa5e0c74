#include "control/kernel/text_fields.h"

namespace orva::control {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

int CountFields(std::string_view text, char separator) {
  if (text.empty()) return 0;
  int count = 1;
  for (char c : text) {
    if (c == separator) ++count;
  }
  return count;
}

std::string GetField(std::string_view text, char separator, int n, std::size_t size) {
  if (n < 1 || size == 0) return {};
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const std::size_t next = text.find(separator, start);
    if (next == std::string_view::npos) return {};
    start = next + 1;
  }
  while (start < text.size() && text[start] == ' ') ++start;
  std::size_t end = text.find(separator, start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view field = text.substr(start, end - start);
  if (field.size() > size - 1) field = field.substr(0, size - 1);
  while (!field.empty() && is_space(field.front())) field.remove_prefix(1);
  while (!field.empty() && is_space(field.back())) field.remove_suffix(1);
  return std::string(field);
}

int FindChar(std::string_view text, char c) {
  const std::size_t pos = text.find(c);
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos) + 1;
}

}  // namespace orva::control
