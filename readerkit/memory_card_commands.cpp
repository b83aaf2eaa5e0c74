/*
 * Builds the payload bytes of memory-card commands and passes each payload to status_command or
 * data_command on the caller's IcChannel. Every payload opens with 0x32 and a command byte,
 * followed by slot, block or address bytes and then any data. Helpers in the unnamed namespace
 * hold the layouts several commands share: PINs, 102-type codes and 32-bit values. Longer reads
 * and writes go through for_each_chunk, which splits them and stops at the first negative result.
 * Nothing is remembered between calls, and the order of calls is left to the caller.
 */
#include "readerkit/memory_card_commands.h"

#include <algorithm>
#include <array>

#include "platform/secure_wipe.h"
#include "readerkit/ic_commands.h"

namespace orva::readerkit {
namespace {

// Also sizes the payload array in pin_command, so the length check there has to come before the
// copy.
constexpr std::size_t kMaxPin = 255;

// Arguments wider than a byte are cut, not refused: 0x1234 gives 0x34 and -1 gives 0xFF.
std::uint8_t low_byte(std::int32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
// Bits 8 to 15 only: 0x1234 gives 0x12, and anything above 16 bits is dropped.
std::uint8_t high_byte(std::int32_t v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); }

// count_after is code_bytes plus 2, because the 0x00 and the address byte behind the count are
// counted too. Keep the two in step when changing an entry.
struct Code102 {
  std::uint8_t count_after;  // bytes after the count byte
  std::uint8_t address;
  std::size_t code_bytes;
};

// Indexed directly by kind, so the order of the entries is part of the interface. The longest
// code, 6 bytes, sets the 12-byte payload in code_102_command.
constexpr Code102 kCodes102[] = {{4, 0x0A, 2}, {8, 0x56, 6}, {6, 0x9C, 4}};

// Setting and confirming a PIN differ only in the command byte. A 6-byte PIN makes a payload of 10
// bytes; an empty one is sent with length 0.
int pin_command(IcChannel& channel, std::uint8_t command, std::int32_t slot_type,
                std::span<const std::uint8_t> pin) {
  if (pin.size() > kMaxPin) return -1;
  std::array<std::uint8_t, 4 + kMaxPin> payload{};
  payload[0] = 0x32;
  payload[1] = command;
  payload[2] = slot_byte(slot_type);
  payload[3] = static_cast<std::uint8_t>(pin.size());
  std::copy(pin.begin(), pin.end(), payload.begin() + 4);
  // Only the filled front of the array goes out; the zeros behind a shorter PIN must not be sent.
  const int rc = status_command(channel, std::span(payload).first(4 + pin.size()), kCardTimeoutMs);
  // The payload holds a copy of the PIN on the stack. The result is kept in rc so that the wipe
  // runs whether or not the command succeeded.
  platform::secure_wipe(payload.data(), payload.size());
  return rc;
}

int code_102_command(IcChannel& channel, std::uint8_t command, std::int32_t slot_type,
                     std::int32_t kind, const std::uint8_t* code) {
  // Must stay ahead of the table access below, which uses kind as an index.
  if (kind < 0 || kind > 2 || code == nullptr) return -1;
  const Code102& k = kCodes102[kind];
  // For kind 1 the bytes are 32, command, slot, 08, 00, 56 and six code bytes, which fills the
  // array exactly.
  std::array<std::uint8_t, 12> payload{0x32, command, slot_byte(slot_type), k.count_after, 0x00, k.address};
  std::copy_n(code, k.code_bytes, payload.begin() + 6);
  // Shorter codes send less than the array: kind 0 sends 8 bytes, kind 2 sends 10.
  const int rc = status_command(channel, std::span(payload).first(6 + k.code_bytes), kCardTimeoutMs);
  platform::secure_wipe(payload.data(), payload.size());
  return rc;
}

// Runs the command of each chunk of `total` bytes from `address`: 250-byte
// chunks, then the remainder. The address travels low byte first.
template <class Chunk>
int for_each_chunk(std::int32_t address, std::size_t total, Chunk&& chunk) {
  // A total of 0 runs no chunk and returns 0 without any exchange. 600 bytes run as 250, 250 and
  // 100.
  for (std::size_t done = 0; done < total;) {
    // At most 250, so the chunk length always fits the single count byte of the read and write
    // payloads.
    const std::size_t k = std::min(kMemoryChunk, total - done);
    // Addresses beyond 16 bits wrap, as the two address bytes do.
    const auto a = static_cast<std::uint32_t>(address) + static_cast<std::uint32_t>(done);
    // Starting at 0xFFF0, the second chunk lies at 0x100EA and is sent as EA 00.
    const int rc = chunk(static_cast<std::uint8_t>(a & 0xFF), static_cast<std::uint8_t>((a >> 8) & 0xFF),
                         done, k);
    // Only negative results stop the loop; a positive one counts as success and is not passed on.
    if (rc < 0) return rc;
    done += k;
  }
  return 0;
}

// The value travels least significant byte first: 1000 (0x3E8) goes out as E8 03 00 00.
int value_command(IcChannel& channel, std::uint8_t command, std::int32_t block, std::int32_t value) {
  // The conversion keeps the two's complement bits, so -1 is sent as FF FF FF FF.
  const auto v = static_cast<std::uint32_t>(value);
  const std::uint8_t payload[] = {0x32,
                                  command,
                                  low_byte(block),
                                  static_cast<std::uint8_t>(v),
                                  static_cast<std::uint8_t>(v >> 8),
                                  static_cast<std::uint8_t>(v >> 16),
                                  static_cast<std::uint8_t>(v >> 24)};
  return status_command(channel, payload, kCardTimeoutMs);
}

}  // namespace

// Type 8 maps to hexadecimal 10, that is 16. Zero, negative and unknown types share the byte of
// type 1, so no argument is reported as invalid.
std::uint8_t memory_card_type_byte(std::int32_t card_type) {
  if (card_type >= 1 && card_type <= 7) return static_cast<std::uint8_t>(card_type);
  if (card_type == 8) return 0x10;
  if (card_type == 9) return 0x09;
  return 0x01;
}

int set_memory_card_type(IcChannel& channel, std::int32_t slot_type, std::int32_t card_type) {
  const std::uint8_t payload[] = {0x32, 0x31, slot_byte(slot_type), memory_card_type_byte(card_type)};
  return status_command(channel, payload, kCardTimeoutMs);
}

int identify_memory_card_type(IcChannel& channel, std::int32_t slot_type, std::uint8_t* out) {
  const std::uint8_t payload[] = {0x32, 0x32, slot_byte(slot_type)};
  std::uint8_t first = 0;
  // The one-byte span limits what is stored to the first answer byte.
  const int rc = data_command(channel, payload, kCardTimeoutMs, std::span(&first, 1));
  if (rc < 0) return rc;
  // Without this test the initial 0 in first would be returned as if the reader had reported type
  // 0.
  if (rc == 0) return -9;
  *out = first;
  // *out is written only on this path; on any error the caller's byte keeps its old value.
  return first;
}

int init_memory_card_pin(IcChannel& channel, std::int32_t slot_type, std::span<const std::uint8_t> pin) {
  return pin_command(channel, 0x33, slot_type, pin);
}

int confirm_memory_card_pin(IcChannel& channel, std::int32_t slot_type,
                            std::span<const std::uint8_t> pin) {
  return pin_command(channel, 0x34, slot_type, pin);
}

int read_memory_card(IcChannel& channel, std::int32_t slot_type, std::int32_t address,
                     std::span<std::uint8_t> out) {
  return for_each_chunk(address, out.size(), [&](std::uint8_t lo, std::uint8_t hi, std::size_t at, std::size_t k) {
    // The chunk length is the last payload byte, after a fixed 0x00.
    const std::uint8_t payload[] = {0x32, 0x35, slot_byte(slot_type), lo, hi, 0x00, static_cast<std::uint8_t>(k)};
    // A short answer leaves zeros in the rest of the chunk.
    auto chunk = out.subspan(at, k);
    std::array<std::uint8_t, kMemoryChunk> answer{};
    const int rc = data_command(channel, payload, kCardTimeoutMs, std::span(answer).first(k));
    // Leaving before the copy keeps the failing chunk's part of out untouched.
    if (rc < 0) return rc;
    std::copy_n(answer.begin(), k, chunk.begin());
    return 0;
  });
}

int write_memory_card(IcChannel& channel, std::int32_t slot_type, std::int32_t address,
                      std::span<const std::uint8_t> data) {
  return for_each_chunk(address, data.size(), [&](std::uint8_t lo, std::uint8_t hi, std::size_t at, std::size_t k) {
    // A full chunk makes a payload of 257 bytes: 7 header bytes and 250 of data.
    std::array<std::uint8_t, 7 + kMemoryChunk> payload{
        0x32, 0x36, slot_byte(slot_type), lo, hi, 0x00, static_cast<std::uint8_t>(k)};
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), k, payload.begin() + 7);
    // When a chunk fails, the chunks before it have already been sent, so a failed write may be
    // partly done.
    return status_command(channel, std::span(payload).first(7 + k), kCardTimeoutMs);
  });
}

int read_4442_error_counter(IcChannel& channel, std::int32_t slot_type) {
  const std::uint8_t payload[] = {0x32, 0x37, slot_byte(slot_type)};
  std::uint8_t first = 0;
  const int rc = data_command(channel, payload, kCardTimeoutMs, std::span(&first, 1));
  if (rc < 0) return rc;
  if (rc == 0) return -9;
  // Whole bytes are compared, not bits counted: a value outside the list, such as 0x05, yields 0.
  switch (first) {
    case 0x07: return 3;
    case 0x06: return 2;
    case 0x04: return 1;
    default: return 0;
  }
}

int init_102_code(IcChannel& channel, std::int32_t slot_type, std::int32_t kind, const std::uint8_t* code) {
  return code_102_command(channel, 0x6B, slot_type, kind, code);
}

int confirm_102_code(IcChannel& channel, std::int32_t slot_type, std::int32_t kind,
                     const std::uint8_t* code) {
  return code_102_command(channel, 0x6A, slot_type, kind, code);
}

// n travels in a single byte, so it has to lie within 0 to 255 to arrive as given.
int erase_memory_card(IcChannel& channel, std::int32_t slot_type, std::int32_t address, std::int32_t n) {
  // Unlike read and write, erase sends the address high byte first.
  const std::uint8_t payload[] = {0x32, 0x4C, slot_byte(slot_type), high_byte(address), low_byte(address),
                                  low_byte(n)};
  return status_command(channel, payload, kCardTimeoutMs);
}

int fuse_memory_card(IcChannel& channel, std::int32_t slot_type) {
  const std::uint8_t payload[] = {0x32, 0x4D, slot_byte(slot_type), 0x00};
  return status_command(channel, payload, kCardTimeoutMs);
}

// p goes out high byte first. The result of data_command is returned unchanged, so 0 is not turned
// into -9 here as identify_memory_card_type does.
int contactless_memory_activate(IcChannel& channel, std::int32_t p, std::span<std::uint8_t> out) {
  const std::uint8_t payload[] = {0x32, 0x41, high_byte(p), low_byte(p)};
  return data_command(channel, payload, kCardTimeoutMs, out);
}

int confirm_block_key(IcChannel& channel, std::int32_t block, std::int32_t key_type,
                      std::span<const std::uint8_t, kKeySize> key) {
  // Or-ing in 0x60 lets key types 0 and 1 become 0x60 and 0x61, and leaves an argument that is
  // already 0x60 or 0x61 as it is.
  std::array<std::uint8_t, 4 + kKeySize> payload{0x32, 0x42, low_byte(block),
                                                 static_cast<std::uint8_t>(low_byte(key_type) | 0x60)};
  std::copy(key.begin(), key.end(), payload.begin() + 4);
  return status_command(channel, payload, kCardTimeoutMs);
}

int read_block(IcChannel& channel, std::int32_t block, std::span<std::uint8_t, kBlockSize> out) {
  const std::uint8_t payload[] = {0x32, 0x43, low_byte(block)};
  return data_command(channel, payload, kCardTimeoutMs, out);
}

int write_block(IcChannel& channel, std::int32_t block, std::span<const std::uint8_t, kBlockSize> data) {
  std::array<std::uint8_t, 3 + kBlockSize> payload{0x32, 0x44, low_byte(block)};
  std::copy(data.begin(), data.end(), payload.begin() + 3);
  return status_command(channel, payload, kCardTimeoutMs);
}

// Hands back raw bytes, while write_value takes an integer; the caller has to assemble the number,
// low byte first.
int read_value(IcChannel& channel, std::int32_t block, std::span<std::uint8_t, kValueSize> out) {
  const std::uint8_t payload[] = {0x32, 0x45, low_byte(block)};
  return data_command(channel, payload, kCardTimeoutMs, out);
}

int write_value(IcChannel& channel, std::int32_t block, std::int32_t value) {
  return value_command(channel, 0x46, block, value);
}

int add_value(IcChannel& channel, std::int32_t block, std::int32_t value) {
  return value_command(channel, 0x47, block, value);
}

int subtract_value(IcChannel& channel, std::int32_t block, std::int32_t value) {
  return value_command(channel, 0x48, block, value);
}

int load_key(IcChannel& channel, std::int32_t x, std::int32_t y, std::span<const std::uint8_t, kKeySize> key) {
  // The module expects the second argument first.
  std::array<std::uint8_t, 4 + kKeySize> payload{0x32, 0x49, low_byte(y), low_byte(x)};
  std::copy(key.begin(), key.end(), payload.begin() + 4);
  return status_command(channel, payload, kCardTimeoutMs);
}

}  // namespace orva::readerkit
