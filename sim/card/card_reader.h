#pragma once
// The reader's IC card module: contact slots and the contactless field,
// each empty or holding a card, plus the module-level commands (module
// information, baud code, beeper, LED). Installing it on a Simulator adds
// the handlers of every IC command code to the simulator's IC frames.
//
//   auto reader = sim::CardReader::install(simulator);
//   reader->load_profile(sim::profile_path("pboc_debit.json"));
//   reader->with_lock([](sim::CardReader& r) { r.remove(sim::kContactSlot); });
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/card/card.h"
#include "sim/card/profile.h"
#include "sim/simulator.h"

namespace orva::sim {

// Reader statuses of the card module besides 00 00 (success) and those of
// IcFrames (00 02 bad frame, 00 04 unknown command).
inline constexpr std::uint16_t kStatusNoCard = 0x0001;        // slot or field empty
inline constexpr std::uint16_t kStatusNotPowered = 0x0003;    // card not powered / activated
inline constexpr std::uint16_t kStatusWrongCard = 0x0005;     // command for another kind of card
inline constexpr std::uint16_t kStatusBadParameter = 0x0006;  // malformed parameters
inline constexpr std::uint16_t kStatusRefused = 0x0007;       // the card refused (PIN, key, fuse...)

// What the module was told to do that leaves no trace on a card.
struct ReaderEvents {
  std::vector<std::array<std::uint8_t, 2>> beeps;  // the two bytes around 02
  std::vector<std::uint8_t> leds;                  // the state byte
  std::vector<std::uint8_t> baud_codes;
  struct LoadedKey {
    std::uint8_t first;   // as sent: the byte after the command code
    std::uint8_t second;
    Bytes key;
  };
  std::vector<LoadedKey> loaded_keys;
};

class CardReader {
 public:
  // Adds the card module's command handlers to sim (replacing any for the
  // same codes) and returns the model they serve. Thread-safe.
  static std::shared_ptr<CardReader> install(Simulator& sim);

  // Replace every card (and the module information when the profile gives
  // it) with a profile's. Thread-safe. False with a message on a bad profile,
  // leaving the cards as they were.
  bool load_profile(const std::string& path, std::string* error = nullptr);
  bool load_profile_text(std::string_view json, std::string* error = nullptr);

  // Runs f(*this) under the simulator's lock, from any thread.
  template <class F>
  auto with_lock(F&& f) {
    return sim_->with_lock([&](ReaderState&, IcFrames&) { return f(*this); });
  }

  // --- With the simulator's lock held (with_lock, or on its thread) ---
  void apply(Profile profile);
  // Puts a card into a slot (kContactSlot, a further slot byte, or
  // kFieldSlot), unpowered; any card there before is gone.
  void insert(std::uint8_t slot, Card card);
  void remove(std::uint8_t slot);
  Card* card(std::uint8_t slot);
  CpuCard* cpu(std::uint8_t slot);
  MemoryCard* memory(std::uint8_t slot);
  ContactlessMemoryCard* contactless_memory();
  bool powered(std::uint8_t slot) const;
  const ReaderEvents& events() const { return events_; }
  void set_module_info(Bytes info) { module_info_ = std::move(info); }

 private:
  struct Slot {
    Card card;
    bool powered = false;  // contact: powered up; field: activated
  };

  explicit CardReader(Simulator& sim);
  void add_handlers(IcFrames& ic, const std::shared_ptr<CardReader>& self);
  Slot* slot(std::uint8_t slot_byte);

  std::optional<IcAnswer> module_command(std::span<const std::uint8_t> p);
  std::optional<IcAnswer> contact_command(std::span<const std::uint8_t> p);
  std::optional<IcAnswer> field_command(std::span<const std::uint8_t> p);
  std::optional<IcAnswer> apdu(std::span<const std::uint8_t> p);
  std::optional<IcAnswer> memory_command(std::span<const std::uint8_t> p);
  std::optional<IcAnswer> contactless_memory_command(std::span<const std::uint8_t> p);

  Simulator* sim_;
  std::map<std::uint8_t, Slot> slots_;
  ReaderEvents events_;
  Bytes module_info_;
};

}  // namespace orva::sim
