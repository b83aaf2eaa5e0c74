#pragma once
// Contact memory cards as the reader's IC module handles them: a byte
// memory behind a PIN (programmable security code) with an error counter,
// the three codes of the 102-type card, erase and fuse. The reader does the
// card-level work; the host only frames requests.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/card/apdu.h"

namespace orva::sim {

// Outcome of a memory-card request, turned into a reader status by the
// reader model.
enum class MemoryResult { kOk, kBadParameter, kRefused };

struct MemoryCardData {
  Bytes memory;                      // the whole card memory
  std::uint8_t identified_type = 2;  // what type identification answers
  Bytes pin;                         // empty: no PIN, writes always allowed
  std::uint8_t error_counter = 0x07; // three attempts: 07, 06, 04, then 00
  // Codes of the 102-type card by kind: 0 security code (2 bytes at 0x0A),
  // 1 zone-1 erase key (6 bytes at 0x56), 2 zone-2 erase key (4 bytes at 0x9C).
  std::array<Bytes, 3> codes_102;
  bool fused = false;
};

class MemoryCard {
 public:
  explicit MemoryCard(MemoryCardData data);

  MemoryResult set_type(std::uint8_t type);
  std::uint8_t identify() const { return data_.identified_type; }
  MemoryResult confirm_pin(std::span<const std::uint8_t> pin);
  // Changes the PIN; the current one must have been confirmed.
  MemoryResult change_pin(std::span<const std::uint8_t> pin);
  MemoryResult read(std::size_t address, std::size_t length, Bytes& out) const;
  MemoryResult write(std::size_t address, std::span<const std::uint8_t> bytes);
  std::uint8_t error_counter() const { return data_.error_counter; }
  // The 102-type codes: kind 0, 1 or 2 by the address they live at.
  MemoryResult confirm_code(std::uint8_t address, std::span<const std::uint8_t> code);
  MemoryResult change_code(std::uint8_t address, std::span<const std::uint8_t> code);
  // Sets n bytes from address to FF (needs the security code confirmed).
  MemoryResult erase(std::size_t address, std::size_t n);
  MemoryResult fuse();

  const MemoryCardData& data() const { return data_; }
  MemoryCardData& data() { return data_; }
  std::optional<std::uint8_t> last_set_type() const { return set_type_; }
  bool unlocked() const { return unlocked_; }

 private:
  bool writable() const { return data_.pin.empty() || unlocked_; }

  MemoryCardData data_;
  std::optional<std::uint8_t> set_type_;
  bool unlocked_ = false;
};

// A contactless memory card of 16-byte blocks in sectors of four, each
// sector's last block holding key A (bytes 0-5) and key B (bytes 10-15).
// Blocks are read and written after authentication of their sector; value
// blocks hold a 32-bit value in the usual redundant layout.
using Block = std::array<std::uint8_t, 16>;

// Blocks of a fresh card: zeros, and in every sector trailer key A and key B
// = key with the transport access bits FF 07 80 69.
std::vector<Block> fresh_blocks(std::size_t count, std::span<const std::uint8_t, 6> key);

struct ContactlessMemoryData {
  static constexpr std::uint8_t kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Bytes uid{0xA1, 0xB2, 0xC3, 0xD4};
  Bytes activation;  // answer to activation; empty: the UID
  std::vector<Block> blocks = fresh_blocks(64, kTransportKey);
};

class ContactlessMemoryCard {
 public:
  explicit ContactlessMemoryCard(ContactlessMemoryData data);

  void reset() { authenticated_sector_.reset(); }
  Bytes activation_answer() const;
  // key_type 0x60 (key A) or 0x61 (key B).
  MemoryResult authenticate(std::uint8_t block, std::uint8_t key_type,
                            std::span<const std::uint8_t> key);
  MemoryResult read_block(std::uint8_t block, Bytes& out) const;
  MemoryResult write_block(std::uint8_t block, std::span<const std::uint8_t> bytes);
  MemoryResult read_value(std::uint8_t block, std::int32_t& value) const;
  MemoryResult write_value(std::uint8_t block, std::int32_t value);
  MemoryResult add_value(std::uint8_t block, std::int32_t delta);

  const ContactlessMemoryData& data() const { return data_; }
  ContactlessMemoryData& data() { return data_; }
  std::optional<std::size_t> authenticated_sector() const { return authenticated_sector_; }

 private:
  bool usable(std::uint8_t block) const;

  ContactlessMemoryData data_;
  std::optional<std::size_t> authenticated_sector_;
};

}  // namespace orva::sim
