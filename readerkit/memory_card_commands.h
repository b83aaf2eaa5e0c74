#pragma once
// Memory cards through the reader's IC module. Contact memory cards: card
// type, PIN, chunked read and write, error counter, the codes of the
// 102-type card, erase and fuse. Contactless memory cards: activation, keys,
// 16-byte blocks and 32-bit value blocks. The module does the card-level
// work; PINs and keys come from the caller in every call and are not kept.
// Every exchange waits up to 5000 ms for the answer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "readerkit/ic_channel.h"

namespace orva::readerkit {

inline constexpr std::size_t kMemoryChunk = 250;
inline constexpr std::size_t kBlockSize = 16;
inline constexpr std::size_t kKeySize = 6;
inline constexpr std::size_t kValueSize = 4;

// The card-type byte for a card type argument: 1..7 as they are, 8 -> 10,
// 9 -> 09, anything else -> 01.
std::uint8_t memory_card_type_byte(std::int32_t card_type);

int set_memory_card_type(IcChannel& channel, std::int32_t slot_type, std::int32_t card_type);
// The first answer byte (0..255), also stored in *out; -9 when the reader
// refused or answered without it.
int identify_memory_card_type(IcChannel& channel, std::int32_t slot_type, std::uint8_t* out);
// PIN of at most 255 bytes (its length travels in one byte); longer: -1,
// nothing sent.
int init_memory_card_pin(IcChannel& channel, std::int32_t slot_type, std::span<const std::uint8_t> pin);
int confirm_memory_card_pin(IcChannel& channel, std::int32_t slot_type,
                            std::span<const std::uint8_t> pin);
// out.size() bytes from address, in chunks of 250. 0, or the first failing
// chunk's code (chunks before it stay copied).
int read_memory_card(IcChannel& channel, std::int32_t slot_type, std::int32_t address,
                     std::span<std::uint8_t> out);
int write_memory_card(IcChannel& channel, std::int32_t slot_type, std::int32_t address,
                      std::span<const std::uint8_t> data);
// Attempts left by the first answer byte: 07 -> 3, 06 -> 2, 04 -> 1, else 0;
// -9 when the reader refused or answered without it.
int read_4442_error_counter(IcChannel& channel, std::int32_t slot_type);
// The 102-type codes by kind: 0 security code (2 bytes at 0x0A), 1 zone-1
// erase key (6 bytes at 0x56), 2 zone-2 erase key (4 bytes at 0x9C). Another
// kind: -1, nothing sent. code must hold the kind's byte count.
int init_102_code(IcChannel& channel, std::int32_t slot_type, std::int32_t kind, const std::uint8_t* code);
int confirm_102_code(IcChannel& channel, std::int32_t slot_type, std::int32_t kind,
                     const std::uint8_t* code);
int erase_memory_card(IcChannel& channel, std::int32_t slot_type, std::int32_t address, std::int32_t n);
int fuse_memory_card(IcChannel& channel, std::int32_t slot_type);

// Contactless memory cards.
int contactless_memory_activate(IcChannel& channel, std::int32_t p, std::span<std::uint8_t> out);
int confirm_block_key(IcChannel& channel, std::int32_t block, std::int32_t key_type,
                      std::span<const std::uint8_t, kKeySize> key);
// Copies at most 16 bytes (one block) of the answer.
int read_block(IcChannel& channel, std::int32_t block, std::span<std::uint8_t, kBlockSize> out);
int write_block(IcChannel& channel, std::int32_t block, std::span<const std::uint8_t, kBlockSize> data);
// Copies at most 4 bytes (the value, least significant first) of the answer.
int read_value(IcChannel& channel, std::int32_t block, std::span<std::uint8_t, kValueSize> out);
int write_value(IcChannel& channel, std::int32_t block, std::int32_t value);
int add_value(IcChannel& channel, std::int32_t block, std::int32_t value);
int subtract_value(IcChannel& channel, std::int32_t block, std::int32_t value);
int load_key(IcChannel& channel, std::int32_t x, std::int32_t y, std::span<const std::uint8_t, kKeySize> key);

}  // namespace orva::readerkit
