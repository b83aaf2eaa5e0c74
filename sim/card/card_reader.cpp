#include "sim/card/card_reader.h"

#include <string_view>

namespace orva::sim {
namespace {

IcAnswer ok(Bytes data = {}) { return IcAnswer{0x0000, std::move(data)}; }
IcAnswer status(std::uint16_t s) { return IcAnswer{s, {}}; }

IcAnswer from(MemoryResult r, Bytes data = {}) {
  switch (r) {
    case MemoryResult::kOk: return ok(std::move(data));
    case MemoryResult::kBadParameter: return status(kStatusBadParameter);
    case MemoryResult::kRefused: break;
  }
  return status(kStatusRefused);
}

Bytes with_tail(const Bytes& answer, const Bytes& tail) {
  Bytes out(answer);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::uint16_t code_of(std::span<const std::uint8_t> p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::int32_t le32(std::span<const std::uint8_t> b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                   (static_cast<std::uint32_t>(b[2]) << 16) |
                                   (static_cast<std::uint32_t>(b[3]) << 24));
}

constexpr std::string_view kDefaultModuleInfo = "ORVA-IC SIM V1.00";

}  // namespace

CardReader::CardReader(Simulator& sim)
    : sim_(&sim), module_info_(kDefaultModuleInfo.begin(), kDefaultModuleInfo.end()) {}

std::shared_ptr<CardReader> CardReader::install(Simulator& sim) {
  std::shared_ptr<CardReader> reader(new CardReader(sim));
  sim.with_lock([&](ReaderState&, IcFrames& ic) { reader->add_handlers(ic, reader); });
  return reader;
}

void CardReader::add_handlers(IcFrames& ic, const std::shared_ptr<CardReader>& self) {
  using Member = std::optional<IcAnswer> (CardReader::*)(std::span<const std::uint8_t>);
  const auto route = [&](std::uint16_t code, Member member) {
    ic.set_handler(code, [self, member](std::span<const std::uint8_t> p, Simulator&) {
      return ((*self).*member)(p);
    });
  };
  for (std::uint16_t code : {0x3001, 0x3111, 0x3113, 0x3114}) route(code, &CardReader::module_command);
  for (std::uint16_t code : {0x3221, 0x3222, 0x3223}) route(code, &CardReader::contact_command);
  for (std::uint16_t code : {0x3224, 0x3225}) route(code, &CardReader::field_command);
  route(0x3226, &CardReader::apdu);
  for (std::uint16_t code : {0x3231, 0x3232, 0x3233, 0x3234, 0x3235, 0x3236, 0x3237, 0x324C, 0x324D,
                             0x326A, 0x326B}) {
    route(code, &CardReader::memory_command);
  }
  for (std::uint16_t code = 0x3241; code <= 0x3249; ++code) {
    route(code, &CardReader::contactless_memory_command);
  }
}

bool CardReader::load_profile(const std::string& path, std::string* error) {
  Profile p;
  std::string message;
  if (!read_profile_file(path, p, message)) {
    if (error) *error = message;
    return false;
  }
  with_lock([&](CardReader& r) { r.apply(std::move(p)); });
  return true;
}

bool CardReader::load_profile_text(std::string_view json, std::string* error) {
  Profile p;
  std::string message;
  if (!parse_profile(json, p, message)) {
    if (error) *error = message;
    return false;
  }
  with_lock([&](CardReader& r) { r.apply(std::move(p)); });
  return true;
}

void CardReader::apply(Profile profile) {
  slots_.clear();
  for (auto& [slot_byte, card] : profile.cards) insert(slot_byte, std::move(card));
  if (profile.module_info) module_info_ = std::move(*profile.module_info);
}

void CardReader::insert(std::uint8_t slot_byte, Card card) { slots_[slot_byte] = Slot{std::move(card), false}; }

void CardReader::remove(std::uint8_t slot_byte) { slots_.erase(slot_byte); }

CardReader::Slot* CardReader::slot(std::uint8_t slot_byte) {
  auto it = slots_.find(slot_byte);
  return it == slots_.end() ? nullptr : &it->second;
}

Card* CardReader::card(std::uint8_t slot_byte) {
  Slot* s = slot(slot_byte);
  return s ? &s->card : nullptr;
}

CpuCard* CardReader::cpu(std::uint8_t slot_byte) {
  Card* c = card(slot_byte);
  return c ? c->cpu.get() : nullptr;
}

MemoryCard* CardReader::memory(std::uint8_t slot_byte) {
  Card* c = card(slot_byte);
  return c ? c->memory.get() : nullptr;
}

ContactlessMemoryCard* CardReader::contactless_memory() {
  Card* c = card(kFieldSlot);
  return c ? c->contactless_memory.get() : nullptr;
}

bool CardReader::powered(std::uint8_t slot_byte) const {
  auto it = slots_.find(slot_byte);
  return it != slots_.end() && it->second.powered;
}

std::optional<IcAnswer> CardReader::module_command(std::span<const std::uint8_t> p) {
  switch (code_of(p)) {
    case 0x3001:  // baud-rate code
      if (p.size() != 4) return status(kStatusBadParameter);
      events_.baud_codes.push_back(p[3]);
      return ok();
    case 0x3111:  // module information
      return ok(module_info_);
    case 0x3113:  // beeper
      if (p.size() != 5 || p[3] != 0x02) return status(kStatusBadParameter);
      events_.beeps.push_back({p[2], p[4]});
      return ok();
    default:  // 31 14: indicator LED
      if (p.size() != 3) return status(kStatusBadParameter);
      events_.leds.push_back(p[2]);
      return ok();
  }
}

std::optional<IcAnswer> CardReader::contact_command(std::span<const std::uint8_t> p) {
  const std::uint16_t code = code_of(p);
  const std::size_t expected = code == 0x3222 ? 5 : 3;
  if (p.size() != expected) return status(kStatusBadParameter);
  const std::uint8_t slot_byte = p[expected - 1];
  Slot* s = slot_byte == kFieldSlot ? nullptr : slot(slot_byte);
  if (code == 0x3223) {  // power-off: the slot is unpowered whatever was there
    if (s) s->powered = false;
    return ok();
  }
  if (s == nullptr) return status(kStatusNoCard);
  if (code == 0x3221) return ok({static_cast<std::uint8_t>(s->powered ? 0x01 : 0x00)});

  // Power-on: microprocessor and memory cards answer their ATR.
  if (!s->card.cpu && !s->card.memory) return status(kStatusWrongCard);
  s->powered = true;
  if (s->card.cpu) s->card.cpu->reset();
  return ok(with_tail(s->card.atr, s->card.power_on_tail));
}

std::optional<IcAnswer> CardReader::field_command(std::span<const std::uint8_t> p) {
  if (p.size() != 4) return status(kStatusBadParameter);
  Slot* s = slot(kFieldSlot);
  if (s == nullptr) return status(kStatusNoCard);
  if (code_of(p) == 0x3225) {  // halt
    s->powered = false;
    return ok();
  }
  if (!s->card.cpu) return status(kStatusWrongCard);
  s->powered = true;
  s->card.cpu->reset();
  return ok(with_tail(s->card.activation, s->card.power_on_tail));
}

std::optional<IcAnswer> CardReader::apdu(std::span<const std::uint8_t> p) {
  if (p.size() < 3) return status(kStatusBadParameter);
  Slot* s = slot(p[2]);
  if (s == nullptr) return status(kStatusNoCard);
  if (!s->card.cpu) return status(kStatusWrongCard);
  if (!s->powered) return status(kStatusNotPowered);
  return ok(s->card.cpu->process(p.subspan(3)));
}

std::optional<IcAnswer> CardReader::memory_command(std::span<const std::uint8_t> p) {
  if (p.size() < 3) return status(kStatusBadParameter);
  const std::uint16_t code = code_of(p);
  Slot* s = p[2] == kFieldSlot ? nullptr : slot(p[2]);
  if (s == nullptr) return status(kStatusNoCard);
  MemoryCard* m = s->card.memory.get();
  if (m == nullptr) return status(kStatusWrongCard);

  switch (code) {
    case 0x3231:  // set the card type
      if (p.size() != 4) break;
      return from(m->set_type(p[3]));
    case 0x3232:  // identify the card type
      if (p.size() != 3) break;
      return ok({m->identify()});
    case 0x3233:  // change the PIN
    case 0x3234:  // present the PIN
      if (p.size() < 4 || p.size() != 4u + p[3]) break;
      return from(code == 0x3233 ? m->change_pin(p.subspan(4)) : m->confirm_pin(p.subspan(4)));
    case 0x3235: {  // read: address low, high, length high, low
      if (p.size() != 7) break;
      Bytes out;
      const auto r = m->read(p[3] | (p[4] << 8), (p[5] << 8) | p[6], out);
      return from(r, std::move(out));
    }
    case 0x3236: {  // write
      if (p.size() < 7) break;
      const std::size_t n = (p[5] << 8) | p[6];
      if (p.size() != 7 + n) break;
      return from(m->write(p[3] | (p[4] << 8), p.subspan(7)));
    }
    case 0x3237:  // error counter
      if (p.size() != 3) break;
      return ok({m->error_counter()});
    case 0x326A:  // present a 102-type code: count, 00, address, code
    case 0x326B:  // change it
      if (p.size() < 6 || p.size() != 4u + p[3] || p[4] != 0x00) break;
      return from(code == 0x326A ? m->confirm_code(p[5], p.subspan(6)) : m->change_code(p[5], p.subspan(6)));
    case 0x324C:  // erase: address high, low, count
      if (p.size() != 6) break;
      return from(m->erase((p[3] << 8) | p[4], p[5]));
    default:  // 32 4D: fuse
      if (p.size() != 4 || p[3] != 0x00) break;
      return from(m->fuse());
  }
  return status(kStatusBadParameter);
}

std::optional<IcAnswer> CardReader::contactless_memory_command(std::span<const std::uint8_t> p) {
  const std::uint16_t code = code_of(p);
  if (code == 0x3249) {  // keys are loaded into the reader, card or not
    if (p.size() != 10) return status(kStatusBadParameter);
    events_.loaded_keys.push_back({p[2], p[3], Bytes(p.begin() + 4, p.end())});
    return ok();
  }
  Slot* s = slot(kFieldSlot);
  if (s == nullptr) return status(kStatusNoCard);
  ContactlessMemoryCard* m = s->card.contactless_memory.get();
  if (m == nullptr) return status(kStatusWrongCard);
  if (code == 0x3241) {
    if (p.size() != 4) return status(kStatusBadParameter);
    s->powered = true;
    m->reset();
    return ok(m->activation_answer());
  }
  if (!s->powered) return status(kStatusNotPowered);
  if (p.size() < 3) return status(kStatusBadParameter);
  const std::uint8_t block = p[2];
  switch (code) {
    case 0x3242:
      if (p.size() != 10) break;
      return from(m->authenticate(block, p[3], p.subspan(4)));
    case 0x3243: {
      if (p.size() != 3) break;
      Bytes out;
      const auto r = m->read_block(block, out);
      return from(r, std::move(out));
    }
    case 0x3244:
      if (p.size() != 19) break;
      return from(m->write_block(block, p.subspan(3)));
    case 0x3245: {
      if (p.size() != 3) break;
      std::int32_t value = 0;
      const auto r = m->read_value(block, value);
      const auto v = static_cast<std::uint32_t>(value);
      return from(r, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                      static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
    }
    default:  // 32 46 write value, 32 47 add, 32 48 subtract
      if (p.size() != 7) break;
      const std::int32_t v = le32(p.subspan(3, 4));
      if (code == 0x3246) return from(m->write_value(block, v));
      if (code == 0x3247) return from(m->add_value(block, v));
      if (v == INT32_MIN) return status(kStatusRefused);
      return from(m->add_value(block, -v));
  }
  return status(kStatusBadParameter);
}

}  // namespace orva::sim
