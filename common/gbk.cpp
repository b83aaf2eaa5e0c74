#include "common/gbk.h"

#include <array>

#include "common/utf8.h"

namespace orva::gbk {
namespace {

constexpr std::size_t kTrailsPerLead = 190;
constexpr std::size_t kTwoByteCount = 126 * kTrailsPerLead;

constexpr std::uint16_t kTwoByteUnits[kTwoByteCount] = {
#include "common/gbk_table.inc"
};

// Trail bytes run 0x40..0x7E then 0x80..0xFE: 0x7F is skipped.
constexpr std::uint8_t trail_of(std::size_t trail_index) {
  return static_cast<std::uint8_t>(trail_index < 0x3F ? 0x40 + trail_index : 0x41 + trail_index);
}

// code unit -> 1 + index into kTwoByteUnits (0 = no two-byte entry). Built by
// walking the table in code order and keeping the first code of each unit.
using ReverseIndex = std::array<std::uint16_t, 0x10000>;

const ReverseIndex& reverse_index() {
  static const ReverseIndex index = [] {
    ReverseIndex built{};
    for (std::size_t i = 0; i < kTwoByteCount; ++i) {
      const std::uint16_t unit = kTwoByteUnits[i];
      // A single-byte entry comes first in the table and would win anyway.
      if (unit >= 0x80 && built[unit] == 0) built[unit] = static_cast<std::uint16_t>(i + 1);
    }
    return built;
  }();
  return index;
}

}  // namespace

Entry entry_at(std::size_t index) {
  if (index < 0x80) {
    return Entry{0, static_cast<std::uint8_t>(index), static_cast<char16_t>(index)};
  }
  const std::size_t i = index - 0x80;
  if (i >= kTwoByteCount) return Entry{0, 0, 0};
  return Entry{static_cast<std::uint8_t>(0x81 + i / kTrailsPerLead), trail_of(i % kTrailsPerLead),
               static_cast<char16_t>(kTwoByteUnits[i])};
}

std::size_t encode_ucs2(char16_t c, std::uint8_t (&out)[2]) {
  if (c < 0x80) {
    out[0] = static_cast<std::uint8_t>(c);
    return 1;
  }
  const std::uint16_t slot = reverse_index()[c];
  if (slot == 0) return 0;
  const std::size_t i = slot - 1u;
  out[0] = static_cast<std::uint8_t>(0x81 + i / kTrailsPerLead);
  out[1] = trail_of(i % kTrailsPerLead);
  return 2;
}

bool append_ucs2(char16_t c, std::string& out) {
  std::uint8_t bytes[2];
  const std::size_t n = encode_ucs2(c, bytes);
  out.append(reinterpret_cast<const char*>(bytes), n);
  return n > 0;
}

char16_t to_ucs2(std::uint8_t lead, std::uint8_t trail) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail == 0x7F || trail > 0xFE) return 0;
  const std::size_t trail_index = trail < 0x7F ? trail - 0x40u : trail - 0x41u;
  return static_cast<char16_t>(kTwoByteUnits[(lead - 0x81u) * kTrailsPerLead + trail_index]);
}

std::string from_utf8(std::string_view utf8) {
  std::string out;
  const std::u16string units = orva::utf8::to_ucs2(utf8);
  out.reserve(units.size() * 2);
  for (char16_t c : units) append_ucs2(c, out);
  return out;
}

}  // namespace orva::gbk
