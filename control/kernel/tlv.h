#pragma once
// Reading BER-TLV card answers. There is no general tree: each parser walks
// the one template it expects with these primitives, which check every
// position against both the end of the enclosing template and the end of the
// received data before anything is read.
#include <cstddef>
#include <cstdint>
#include <span>

namespace orva::control {

// The object's header (tag and length) as read at a position.
struct TlvHeader {
  std::uint8_t tag[2] = {0, 0};  // second byte 00 for a one-byte tag
  std::size_t tag_len = 0;       // 1 or 2
  std::size_t value_pos = 0;     // first value byte
  std::size_t value_len = 0;

  bool constructed() const { return (tag[0] & 0x20) != 0; }
  bool is(std::uint8_t first, std::uint8_t second = 0) const {
    return tag[0] == first && tag[1] == second;
  }
  std::size_t value_end() const { return value_pos + value_len; }
};

enum class TlvRead {
  kOk,
  kPastEnd,     // the object runs past the end of its template
  kPastData,    // the object runs past the received data
  kBadLength,   // a length field of more than four bytes
};

enum class LengthForm {
  kBer,      // short form, or 8x followed by x length bytes
  kOneByte,  // the single byte after the tag is the length
};

// A byte 00 or FF where a tag is expected is padding.
inline bool is_padding(std::uint8_t byte) { return byte == 0x00 || byte == 0xFF; }

// Reads the tag and length at pos. Every header byte must lie before end
// (else kPastEnd) and inside data (else kPastData); the value itself is not
// checked (see check_value).
TlvRead read_header(std::span<const std::uint8_t> data, std::size_t pos, std::size_t end,
                    TlvHeader& header, LengthForm form = LengthForm::kBer);

// The value must end at or before end (else kPastEnd) and inside data (else
// kPastData).
TlvRead check_value(const TlvHeader& header, std::size_t data_size, std::size_t end);

// read_header followed by check_value.
TlvRead read_object(std::span<const std::uint8_t> data, std::size_t pos, std::size_t end,
                    TlvHeader& header, LengthForm form = LengthForm::kBer);

// Position of the first adjacent byte pair first, second inside value (a
// plain byte scan, not a TLV walk), or -1.
long find_byte_pair(std::span<const std::uint8_t> value, std::uint8_t first,
                    std::uint8_t second);

}  // namespace orva::control
