// The registry's texts: class ids, ProgIDs and the "key=value" records.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/hex.h"
#include "registry/registry.h"

namespace orva::registry {
namespace {

// Converts class ids, ProgIDs and records between their in-memory form and the text kept in
// registry files. Parsing is strict: one malformed line rejects the whole record, and one entry
// that cannot be stored makes serialising fail as a whole. A record is an ordered list of pairs
// rather than a map, because a key may repeat and the file order is kept. Comments and blank lines
// are dropped on parsing, so they do not survive a read followed by a write.
bool valid_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  });
}

// A line break inside a value would be read back as the start of another line. The length 3 is
// given explicitly because the zero byte would otherwise end the character set early.
bool valid_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

std::string guid_text(const OrvaGuid& g) {
  // 38 characters with braces and hyphens, plus the terminating zero.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.data1), g.data2, g.data3, g.data4[0], g.data4[1],
                g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

std::optional<OrvaGuid> parse_guid(std::string_view text) {
  // Braces come as a pair or not at all: 38 characters lose the outer two, and anything that is
  // not 36 long after that is refused.
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return std::nullopt;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return std::nullopt;
  std::uint8_t bytes[16];
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    // The hyphens split the digits into runs of 8, 4, 4, 4 and 12. Every run is even, so reading
    // text[i + 1] neither meets a hyphen's place nor passes the end, and the 32 digits fill the 16
    // bytes exactly.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hex::digit_value(text[i]);
    const int lo = hex::digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  OrvaGuid g{};
  // The text has the most significant byte first: "0932F99A" gives bytes 09 32 F9 9A and data1
  // 0x0932F99A, whatever the host's byte order.
  g.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(g.data4, bytes + 8, 8);
  return g;
}

bool guid_equal(const OrvaGuid& a, const OrvaGuid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

bool valid_progid(std::string_view progid) {
  if (progid.empty() || progid.size() > 39) return false;
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  // Requiring a letter first also rules out "." and "..", which would be special as file names.
  if (!letter(progid.front())) return false;
  return std::all_of(progid.begin(), progid.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_';
  });
}

std::optional<std::string> Record::get(std::string_view key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::vector<std::string> Record::get_all(std::string_view key) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : entries_) {
    if (k == key) values.push_back(v);
  }
  return values;
}

void Record::set(std::string_view key, std::string_view value) {
  const auto first = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const auto& e) { return e.first == key; });
  if (first == entries_.end()) {
    entries_.emplace_back(std::string(key), std::string(value));
    return;
  }
  first->second = std::string(value);
  // Later lines of the same key go; the first keeps its place.
  const auto keep = static_cast<std::size_t>(first - entries_.begin());
  // The counter must advance for every entry, so i++ stands left of the &&. With keys a, b, a, c,
  // a and key a, keep is 0 and the entries at 2 and 4 go.
  std::size_t i = 0;
  std::erase_if(entries_, [&](const auto& e) { return i++ > keep && e.first == key; });
}

void Record::add(std::string_view key, std::string_view value) {
  // The pair is compared, not just the key, so a key can collect several different values.
  for (const auto& [k, v] : entries_) {
    if (k == key && v == value) return;
  }
  entries_.emplace_back(std::string(key), std::string(value));
}

void Record::remove(std::string_view key, std::optional<std::string_view> value) {
  std::erase_if(entries_, [&](const auto& e) {
    return e.first == key && (!value.has_value() || e.second == *value);
  });
}

std::optional<std::string> Record::serialize() const {
  std::string text;
  for (const auto& [k, v] : entries_) {
    // set() and add() accept any text, so this is where an unfit key or value is caught.
    if (!valid_key(k) || !valid_value(v)) return std::nullopt;
    text += k;
    text += '=';
    text += v;
    text += '\n';
  }
  return text;
}

std::optional<Record> Record::parse(std::string_view text) {
  Record record;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a line break leaves the rest empty, which ends the loop after this pass.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // The first '=' divides the line, so "name=a=b" gives the value "a=b". Blanks are not trimmed,
    // and one before the '=' makes the key invalid.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || !valid_key(line.substr(0, eq))) return std::nullopt;
    const std::string_view value = line.substr(eq + 1);
    if (!valid_value(value)) return std::nullopt;
    record.entries_.emplace_back(std::string(line.substr(0, eq)), std::string(value));
  }
  return record;
}

}  // namespace orva::registry
