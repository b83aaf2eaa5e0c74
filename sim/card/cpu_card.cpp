#include "sim/card/cpu_card.h"

#include <algorithm>

namespace orva::sim {
namespace {

constexpr std::uint8_t kInsSelect = 0xA4;
constexpr std::uint8_t kInsGetResponse = 0xC0;
constexpr std::uint8_t kInsReadRecord = 0xB2;
constexpr std::uint8_t kInsGpo = 0xA8;
constexpr std::uint8_t kInsGetData = 0xCA;
constexpr std::uint8_t kInsVerify = 0x20;

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool is_warning(std::uint16_t sw) { return (sw >> 8) == 0x62 || (sw >> 8) == 0x63; }

// Sum of the lengths a data object list asks for; nullopt when malformed.
std::optional<std::size_t> dol_length(std::span<const std::uint8_t> dol) {
  std::size_t total = 0;
  std::size_t i = 0;
  while (i < dol.size()) {
    const bool more = (dol[i] & 0x1F) == 0x1F;
    ++i;
    while (more && i < dol.size() && (dol[i] & 0x80)) ++i;
    if (more) ++i;  // last tag byte
    if (i >= dol.size()) return std::nullopt;
    total += dol[i++];
  }
  return total;
}

// Reads a plaintext PIN block (control nibble 2, digit count, digits, F
// padding); nullopt when it is not one.
std::optional<std::string> pin_from_block(std::span<const std::uint8_t> block) {
  if (block.size() != 8 || (block[0] >> 4) != 2) return std::nullopt;
  const int count = block[0] & 0x0F;
  if (count < 4 || count > 12) return std::nullopt;
  std::string digits;
  for (int n = 0; n < 14; ++n) {
    const std::uint8_t byte = block[1 + n / 2];
    const int nibble = n % 2 == 0 ? byte >> 4 : byte & 0x0F;
    if (n < count) {
      if (nibble > 9) return std::nullopt;
      digits.push_back(static_cast<char>('0' + nibble));
    } else if (nibble != 0x0F) {
      return std::nullopt;
    }
  }
  return digits;
}

}  // namespace

CpuCard::CpuCard(CpuCardData data) : data_(std::move(data)) {}

void CpuCard::reset() {
  selected_.reset();
  pending_.reset();
}

const CardFile* CpuCard::selected() const {
  return selected_ ? &data_.files[*selected_] : nullptr;
}

CardFile* CpuCard::selected_file() { return selected_ ? &data_.files[*selected_] : nullptr; }

Bytes CpuCard::process(std::span<const std::uint8_t> apdu) {
  Response r;
  if (auto s = scripted(apdu)) {
    pending_.reset();
    r = std::move(*s);
  } else if (auto c = parse_command(apdu)) {
    r = answer(*c);
  } else {
    pending_.reset();
    r = Response{{}, kSwWrongLength};
  }
  Bytes out = r.bytes();
  log_.push_back({Bytes(apdu.begin(), apdu.end()), out});
  return out;
}

std::optional<Response> CpuCard::scripted(std::span<const std::uint8_t> apdu) {
  for (auto& step : data_.script) {
    if (step.responses.empty() || !starts_with(apdu, step.prefix)) continue;
    if (step.when_selected) {
      const CardFile* f = selected();
      if (f == nullptr || f->name != *step.when_selected) continue;
    }
    if (step.served < step.responses.size()) return step.responses[step.served++];
    if (step.repeat_last) return step.responses.back();
  }
  return std::nullopt;
}

Response CpuCard::answer(const Command& c) {
  if (c.ins != kInsGetResponse) pending_.reset();
  const bool proprietary = c.ins == kInsGpo || c.ins == kInsGetData;
  const std::uint8_t expected_cla = proprietary ? 0x80 : 0x00;
  switch (c.ins) {
    case kInsSelect:
    case kInsGetResponse:
    case kInsReadRecord:
    case kInsGpo:
    case kInsGetData:
    case kInsVerify:
      if (c.cla != expected_cla) return {{}, kSwClaNotSupported};
      break;
    default:
      return {{}, kSwInsNotSupported};
  }
  switch (c.ins) {
    case kInsSelect: return select(c);
    case kInsGetResponse: return get_response(c);
    case kInsReadRecord: return read_record(c);
    case kInsGpo: return gpo(c);
    case kInsGetData: return get_data(c);
    default: return verify(c);
  }
}

Response CpuCard::deliver(Bytes data, Delivery how, const Command& c) {
  const auto len = static_cast<std::uint8_t>(data.size() & 0xFF);
  switch (how) {
    case Delivery::kDirect:
      break;
    case Delivery::kGetResponse:
      if (data.empty()) break;
      pending_ = Response{std::move(data), kSwOk};
      return {{}, static_cast<std::uint16_t>(0x6100 | len)};
    case Delivery::kExactLe:
      if (!c.le || *c.le != len) return {{}, static_cast<std::uint16_t>(0x6C00 | len)};
      break;
  }
  return {std::move(data), kSwOk};
}

Response CpuCard::select(const Command& c) {
  if (c.p1 != 0x04 || (c.p2 != 0x00 && c.p2 != 0x02)) return {{}, kSwWrongP1P2};
  // Partial names select the first file whose name begins with them; P2 02
  // asks for the next such file after the current one.
  std::size_t from = 0;
  if (c.p2 == 0x02 && selected_) from = *selected_ + 1;
  std::optional<std::size_t> found;
  for (std::size_t i = from; i < data_.files.size() && !c.data.empty(); ++i) {
    if (starts_with(data_.files[i].name, c.data)) {
      found = i;
      break;
    }
  }
  if (!found) return {{}, data_.unknown_select_sw};

  const CardFile& f = data_.files[*found];
  if (f.select_sw == kSwOk) {
    selected_ = found;
    return deliver(f.fci, f.select_delivery.value_or(data_.select_delivery), c);
  }
  if (is_warning(f.select_sw)) {
    selected_ = found;
    pending_ = f.after_warning.value_or(Response{f.fci, kSwOk});
    return {f.fci, f.select_sw};
  }
  return {{}, f.select_sw};
}

Response CpuCard::get_response(const Command& c) {
  if (c.p1 != 0 || c.p2 != 0) return {{}, kSwWrongP1P2};
  if (!pending_) return {{}, kSwConditions};
  Response& p = *pending_;
  const std::size_t le = c.le.value_or(0);
  if (le == 0 || le == p.data.size()) {
    Response out = std::move(p);
    pending_.reset();
    return out;
  }
  if (le > p.data.size()) return {{}, static_cast<std::uint16_t>(0x6C00 | (p.data.size() & 0xFF))};
  Response part{Bytes(p.data.begin(), p.data.begin() + static_cast<std::ptrdiff_t>(le)), 0};
  p.data.erase(p.data.begin(), p.data.begin() + static_cast<std::ptrdiff_t>(le));
  part.sw = static_cast<std::uint16_t>(0x6100 | (p.data.size() & 0xFF));
  return part;
}

Response CpuCard::read_record(const Command& c) {
  if (c.p1 == 0 || (c.p2 & 0x07) != 0x04) return {{}, kSwWrongP1P2};
  const CardFile* f = selected();
  if (f == nullptr) return {{}, kSwConditions};
  const auto sfi = f->records.find(c.p2 >> 3);
  if (sfi == f->records.end()) return {{}, kSwFileNotFound};
  const auto rec = sfi->second.find(c.p1);
  if (rec == sfi->second.end()) return {{}, kSwRecordNotFound};
  if (rec->second.sw != kSwOk) return {{}, rec->second.sw};
  return deliver(rec->second.data, data_.read_record_delivery, c);
}

Response CpuCard::gpo(const Command& c) {
  if (c.p1 != 0 || c.p2 != 0) return {{}, kSwWrongP1P2};
  const CardFile* f = selected();
  if (f == nullptr || !f->gpo) return {{}, kSwConditions};
  if (f->check_pdol) {
    const auto expected = dol_length(f->pdol);
    std::size_t header = 2;
    std::size_t announced = c.data.size() >= 2 ? c.data[1] : 0;
    if (c.data.size() >= 3 && c.data[1] == 0x81) {
      header = 3;
      announced = c.data[2];
    }
    if (!expected || c.data.size() < 2 || c.data[0] != 0x83 || announced != *expected ||
        c.data.size() != header + announced) {
      return {{}, kSwWrongLength};
    }
  }
  if (f->gpo->sw != kSwOk) return *f->gpo;
  return deliver(f->gpo->data, f->gpo_delivery.value_or(data_.gpo_delivery), c);
}

Response CpuCard::get_data(const Command& c) {
  const auto tag = static_cast<std::uint16_t>((c.p1 << 8) | c.p2);
  const CardFile* f = selected();
  const DataObject* object = nullptr;
  DataObject counter;
  if (f != nullptr) {
    if (auto it = f->get_data.find(tag); it != f->get_data.end()) object = &it->second;
  }
  if (object == nullptr) {
    if (auto it = data_.get_data.find(tag); it != data_.get_data.end()) object = &it->second;
  }
  if (object == nullptr && tag == 0x9F17 && f != nullptr && f->pin) {
    counter.value = {static_cast<std::uint8_t>(f->pin->tries)};
    object = &counter;
  }
  if (object == nullptr) return {{}, kSwDataNotFound};
  if (object->sw != kSwOk) return {{}, object->sw};
  Bytes out;
  if (c.p1 != 0) out.push_back(c.p1);
  out.push_back(c.p2);
  out.push_back(static_cast<std::uint8_t>(object->value.size() & 0xFF));
  out.insert(out.end(), object->value.begin(), object->value.end());
  return deliver(std::move(out), data_.get_data_delivery, c);
}

Response CpuCard::verify(const Command& c) {
  if (c.p1 != 0 || c.p2 != 0x80) return {{}, kSwWrongP1P2};
  CardFile* f = selected_file();
  if (f == nullptr || !f->pin) return {{}, kSwNotSupported};
  OfflinePin& pin = *f->pin;
  if (pin.tries <= 0) return {{}, kSwPinBlocked};
  const auto digits = pin_from_block(c.data);
  if (!digits) return {{}, kSwWrongData};
  if (*digits == pin.digits) {
    pin.tries = pin.max_tries;
    return {{}, kSwOk};
  }
  --pin.tries;
  return {{}, static_cast<std::uint16_t>(0x63C0 | (pin.tries & 0x0F))};
}

}  // namespace orva::sim
