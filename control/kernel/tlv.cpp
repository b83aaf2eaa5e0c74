#include "control/kernel/tlv.h"

namespace orva::control {
namespace {

// A header byte at pos: inside the template first, then inside the data.
TlvRead header_byte(std::span<const std::uint8_t> data, std::size_t pos, std::size_t end) {
  if (pos >= end) return TlvRead::kPastEnd;
  if (pos >= data.size()) return TlvRead::kPastData;
  return TlvRead::kOk;
}

}  // namespace

TlvRead read_header(std::span<const std::uint8_t> data, std::size_t pos, std::size_t end,
                    TlvHeader& header, LengthForm form) {
  header = TlvHeader{};
  TlvRead r = header_byte(data, pos, end);
  if (r != TlvRead::kOk) return r;
  header.tag[0] = data[pos++];
  header.tag_len = 1;
  if ((header.tag[0] & 0x1F) == 0x1F) {
    if ((r = header_byte(data, pos, end)) != TlvRead::kOk) return r;
    header.tag[1] = data[pos++];
    header.tag_len = 2;
  }
  if ((r = header_byte(data, pos, end)) != TlvRead::kOk) return r;
  const std::uint8_t first_len = data[pos++];
  if (form == LengthForm::kOneByte || (first_len & 0x80) == 0) {
    header.value_len = first_len;
  } else {
    const std::size_t count = first_len & 0x7F;
    if (count > 4) return TlvRead::kBadLength;
    std::size_t len = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if ((r = header_byte(data, pos, end)) != TlvRead::kOk) return r;
      len = (len << 8) | data[pos++];
    }
    header.value_len = len;
  }
  header.value_pos = pos;
  return TlvRead::kOk;
}

TlvRead check_value(const TlvHeader& header, std::size_t data_size, std::size_t end) {
  if (header.value_end() > end) return TlvRead::kPastEnd;
  if (header.value_end() > data_size) return TlvRead::kPastData;
  return TlvRead::kOk;
}

TlvRead read_object(std::span<const std::uint8_t> data, std::size_t pos, std::size_t end,
                    TlvHeader& header, LengthForm form) {
  const TlvRead r = read_header(data, pos, end, header, form);
  if (r != TlvRead::kOk) return r;
  return check_value(header, data.size(), end);
}

long find_byte_pair(std::span<const std::uint8_t> value, std::uint8_t first,
                    std::uint8_t second) {
  for (std::size_t i = 0; i + 1 < value.size(); ++i) {
    if (value[i] == first && value[i + 1] == second) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace orva::control
