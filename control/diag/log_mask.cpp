#include "control/diag/log_mask.h"

#include <cstddef>

namespace orva::control::mask {
namespace {

constexpr char kMaskChar = '*';
constexpr std::uint8_t kMaskNibble = 0xF;
constexpr std::size_t kKeepHead = 6;
constexpr std::size_t kKeepTail = 4;
// Below this many characters, keeping 6 + 4 would show (nearly) everything.
constexpr std::size_t kShortestPartlyShown = 13;

constexpr char kEsc = 0x1B;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Whether character `index` of a PAN or ID document number of `length`
// characters is shown.
bool keeps_char(std::size_t index, std::size_t length) {
  return length >= kShortestPartlyShown &&
         (index < kKeepHead || index >= length - kKeepTail);
}

// Where a track that started after `marker` ends: at '?', a control byte,
// or the marker of the next track in the module's order (2, 3, 1).
bool ends_track(char marker, char c) {
  if (c == '?' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  if (marker == 's' || marker == 't') return c == 'A';
  if (marker == 'A') return c == '%';
  return false;
}

// Nibble access on BCD bytes, the first nibble of a byte being its high one.
std::uint8_t nibble(std::span<const std::uint8_t> v, std::size_t i) {
  return i % 2 == 0 ? static_cast<std::uint8_t>(v[i / 2] >> 4) : static_cast<std::uint8_t>(v[i / 2] & 0x0F);
}
void set_nibble(std::span<std::uint8_t> v, std::size_t i, std::uint8_t value) {
  std::uint8_t& b = v[i / 2];
  b = i % 2 == 0 ? static_cast<std::uint8_t>((b & 0x0F) | (value << 4))
                 : static_cast<std::uint8_t>((b & 0xF0) | value);
}

// Masks the PAN digits [0, pan_end) of a BCD value.
void mask_bcd_digits(std::span<std::uint8_t> v, std::size_t pan_end) {
  for (std::size_t i = 0; i < pan_end; ++i) {
    if (!keeps_char(i, pan_end)) set_nibble(v, i, kMaskNibble);
  }
}

void mask_all(std::span<std::uint8_t> v) {
  for (auto& b : v) b = 0xFF;
}

// One level of BER-TLV objects. From an object that does not parse on,
// everything is masked: what those bytes hold is unknown.
void walk(std::span<std::uint8_t> data, int depth) {
  std::size_t pos = 0;
  while (pos < data.size()) {
    // Padding between objects.
    if (data[pos] == 0x00 || data[pos] == 0xFF) {
      ++pos;
      continue;
    }
    const std::size_t tag_start = pos;
    auto fail = [&] { mask_all(data.subspan(tag_start)); };
    const bool constructed = (data[pos] & 0x20) != 0;
    std::uint32_t tag = data[pos++];
    if ((tag & 0x1F) == 0x1F) {
      do {
        if (pos >= data.size() || tag > 0xFFFFFF) return fail();
        tag = (tag << 8) | data[pos];
      } while ((data[pos++] & 0x80) != 0);
    }
    if (pos >= data.size()) return fail();
    std::size_t length = data[pos++];
    if (length & 0x80) {
      const std::size_t count = length & 0x7F;
      if (count == 0 || count > 2 || pos + count > data.size()) return fail();
      length = 0;
      for (std::size_t k = 0; k < count; ++k) length = (length << 8) | data[pos++];
    }
    if (length > data.size() - pos) return fail();
    auto value = data.subspan(pos, length);
    if (!tagged_value(tag, value) && constructed) {
      if (depth < 8) {
        walk(value, depth + 1);
      } else {
        mask_all(value);
      }
    }
    pos += length;
  }
}

}  // namespace

std::string pan_text(std::string_view pan) {
  std::string out(pan);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!keeps_char(i, out.size())) out[i] = kMaskChar;
  }
  return out;
}

std::string id_number_text(std::string_view number) {
  // The same rule as a PAN's, on characters of any kind.
  return pan_text(number);
}

std::string track_text(std::string_view track) {
  std::string out(track);
  std::size_t i = 0;
  if (!out.empty() && is_upper(out[0])) i = 1;  // track 1's format code
  std::size_t pan_end = i;
  while (pan_end < out.size() && is_digit(out[pan_end])) ++pan_end;
  const std::size_t pan_length = pan_end - i;
  for (std::size_t k = i; k < pan_end; ++k) {
    if (!keeps_char(k - i, pan_length)) out[k] = kMaskChar;
  }
  for (std::size_t k = pan_end; k < out.size(); ++k) {
    if (out[k] != '=' && out[k] != '^') out[k] = kMaskChar;
  }
  return out;
}

std::string stripe_bytes(std::string_view raw) {
  std::string out(raw);
  std::size_t i = 0;
  auto mask_track_from = [&](char marker, std::size_t start) {
    std::size_t end = start;
    while (end < raw.size() && !ends_track(marker, raw[end])) ++end;
    const std::string masked = track_text(raw.substr(start, end - start));
    out.replace(start, masked.size(), masked);
    return end;
  };
  auto is_marker = [](char c) { return c == 's' || c == 'A' || c == '%'; };
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == kEsc && i + 1 < raw.size()) {
      const char next = raw[i + 1];
      if (next == 't') {
        i = mask_track_from('t', i + 2);  // a write command's track data
      } else if (is_marker(next)) {
        i = mask_track_from(next, i + 2);
      } else {
        i += 2;  // ESC and the command or status byte after it
      }
      continue;
    }
    if (is_marker(c)) {
      i = mask_track_from(c, i + 1);
      continue;
    }
    // Outside the tracks only the framing and the status characters stay.
    const bool alphanumeric = is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z');
    if (alphanumeric && c != 'p' && c != 'q') out[i] = kMaskChar;
    ++i;
  }
  return out;
}

void bcd_pan(std::span<std::uint8_t> value) {
  std::size_t digits = 0;
  while (digits < value.size() * 2 && nibble(value, digits) <= 9) ++digits;
  mask_bcd_digits(value, digits);
  // Anything after the digits other than padding is masked too.
  for (std::size_t i = digits; i < value.size() * 2; ++i) set_nibble(value, i, kMaskNibble);
}

void id_number(std::span<std::uint8_t> value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (!keeps_char(i, value.size())) value[i] = static_cast<std::uint8_t>(kMaskChar);
  }
}

void holder_name(std::span<std::uint8_t> value) {
  auto char_bytes = [&](std::size_t at) -> std::size_t {
    return value[at] >= 0x80 && at + 1 < value.size() ? 2 : 1;
  };
  std::size_t chars = 0;
  for (std::size_t at = 0; at < value.size(); at += char_bytes(at)) ++chars;
  std::size_t index = 0;
  for (std::size_t at = 0; at < value.size(); ++index) {
    const std::size_t n = char_bytes(at);
    if (!keeps_char(index, chars)) {
      for (std::size_t k = 0; k < n; ++k) value[at + k] = static_cast<std::uint8_t>(kMaskChar);
    }
    at += n;
  }
}

std::string holder_name_text(std::string_view name) {
  std::string out(name);
  holder_name(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  return out;
}

void track2_equivalent(std::span<std::uint8_t> value) {
  const std::size_t nibbles = value.size() * 2;
  std::size_t pan_end = 0;
  while (pan_end < nibbles && nibble(value, pan_end) <= 9) ++pan_end;
  mask_bcd_digits(value, pan_end);
  const bool has_separator = pan_end < nibbles && nibble(value, pan_end) == 0xD;
  for (std::size_t i = pan_end + (has_separator ? 1 : 0); i < nibbles; ++i) {
    set_nibble(value, i, kMaskNibble);
  }
}

bool tagged_value(std::uint32_t tag, std::span<std::uint8_t> value) {
  switch (tag) {
    case 0x5A: bcd_pan(value); return true;
    case 0x57:
    case 0x9F6B: track2_equivalent(value); return true;
    case 0x9F61: id_number(value); return true;
    case 0x5F20:
    case 0x9F0B: holder_name(value); return true;
    case 0x56:
    case 0x9F1F: mask_all(value); return true;
    default: return false;
  }
}

void card_answer(std::span<std::uint8_t> answer) { walk(answer, 0); }

}  // namespace orva::control::mask
