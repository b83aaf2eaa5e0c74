#include "control/operations/arpc_text.h"

#include <cstddef>

namespace orva::control {
namespace {

enum class Use { kPassOver, kAuthData, kScript };

struct TagRule {
  std::string_view tag;
  std::size_t max_len;  // bytes
  Use use;
};

// One-byte lengths end below 80 hex.
constexpr std::size_t kOneByteMax = 0x7F;

constexpr TagRule kRules[] = {
    {"9F26", 8, Use::kPassOver},   {"9F27", 1, Use::kPassOver},
    {"9F10", 32, Use::kPassOver},  {"9F37", kOneByteMax, Use::kPassOver},
    {"9F36", kOneByteMax, Use::kPassOver}, {"95", kOneByteMax, Use::kPassOver},
    {"9A", kOneByteMax, Use::kPassOver},   {"9C", kOneByteMax, Use::kPassOver},
    {"9F02", kOneByteMax, Use::kPassOver}, {"5F2A", kOneByteMax, Use::kPassOver},
    {"82", kOneByteMax, Use::kPassOver},   {"9F1A", kOneByteMax, Use::kPassOver},
    {"9F03", kOneByteMax, Use::kPassOver}, {"9F33", kOneByteMax, Use::kPassOver},
    {"9F34", kOneByteMax, Use::kPassOver}, {"9F35", kOneByteMax, Use::kPassOver},
    {"9F1E", kOneByteMax, Use::kPassOver}, {"84", kOneByteMax, Use::kPassOver},
    {"9F09", kOneByteMax, Use::kPassOver}, {"9F41", kOneByteMax, Use::kPassOver},
    {"91", 10, Use::kAuthData},            {"71", kOneByteMax, Use::kPassOver},
    {"72", 127, Use::kScript},             {"DF34", kOneByteMax, Use::kPassOver},
    {"9F74", kOneByteMax, Use::kPassOver},
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool tag_at(std::string_view text, std::size_t pos, std::string_view tag) {
  if (text.size() - pos < tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (upper(text[pos + i]) != tag[i]) return false;
  }
  return true;
}

int hex_digit(char c) {
  c = upper(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool hex_digits_only(std::string_view text) {
  for (char c : text) {
    if (hex_digit(c) < 0) return false;
  }
  return true;
}

int parse_arpc_text(std::string_view arpc, ArpcParts& out) {
  std::size_t pos = 0;
  while (pos < arpc.size()) {
    bool consumed = false;
    for (const TagRule& rule : kRules) {
      if (pos >= arpc.size() || !tag_at(arpc, pos, rule.tag)) continue;
      const std::size_t length_at = pos + rule.tag.size();
      if (arpc.size() - length_at < 2) return -1;
      const int high = hex_digit(arpc[length_at]);
      const int low = hex_digit(arpc[length_at + 1]);
      if (high < 0 || low < 0) return -1;
      const auto length = static_cast<std::size_t>(high << 4 | low);
      if (length > kOneByteMax || length > rule.max_len) return -1;
      const std::size_t value_at = length_at + 2;
      if (arpc.size() - value_at < 2 * length) return -1;
      const std::size_t end = value_at + 2 * length;
      if (rule.use == Use::kAuthData) out.ARPCdata = std::string(arpc.substr(value_at, 2 * length));
      if (rule.use == Use::kScript) out.IssuScript_1 = std::string(arpc.substr(pos, end - pos));
      pos = end;
      consumed = true;
    }
    if (!consumed) ++pos;
  }
  return 0;
}

}  // namespace orva::control
