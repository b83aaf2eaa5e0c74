#include "sim/card/memory_card.h"

#include <algorithm>

namespace orva::sim {
namespace {

// The error counter loses one bit per wrong presentation: 07, 06, 04, 00.
std::uint8_t one_attempt_less(std::uint8_t counter) {
  for (int bit = 0; bit < 8; ++bit) {
    if (counter & (1u << bit)) return static_cast<std::uint8_t>(counter & ~(1u << bit));
  }
  return 0;
}

std::uint32_t get_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put_le32(std::uint32_t v, std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int code_kind(std::uint8_t address) {
  switch (address) {
    case 0x0A: return 0;
    case 0x56: return 1;
    case 0x9C: return 2;
    default: return -1;
  }
}

}  // namespace

MemoryCard::MemoryCard(MemoryCardData data) : data_(std::move(data)) {}

MemoryResult MemoryCard::set_type(std::uint8_t type) {
  set_type_ = type;
  return MemoryResult::kOk;
}

MemoryResult MemoryCard::confirm_pin(std::span<const std::uint8_t> pin) {
  if (data_.pin.empty()) return MemoryResult::kOk;
  if ((data_.error_counter & 0x07) == 0) return MemoryResult::kRefused;
  if (std::equal(pin.begin(), pin.end(), data_.pin.begin(), data_.pin.end())) {
    data_.error_counter = 0x07;
    unlocked_ = true;
    return MemoryResult::kOk;
  }
  data_.error_counter = one_attempt_less(data_.error_counter);
  unlocked_ = false;
  return MemoryResult::kRefused;
}

MemoryResult MemoryCard::change_pin(std::span<const std::uint8_t> pin) {
  if (!writable()) return MemoryResult::kRefused;
  data_.pin.assign(pin.begin(), pin.end());
  return MemoryResult::kOk;
}

MemoryResult MemoryCard::read(std::size_t address, std::size_t length, Bytes& out) const {
  if (address > data_.memory.size() || length > data_.memory.size() - address) {
    return MemoryResult::kBadParameter;
  }
  out.assign(data_.memory.begin() + static_cast<std::ptrdiff_t>(address),
             data_.memory.begin() + static_cast<std::ptrdiff_t>(address + length));
  return MemoryResult::kOk;
}

MemoryResult MemoryCard::write(std::size_t address, std::span<const std::uint8_t> bytes) {
  if (address > data_.memory.size() || bytes.size() > data_.memory.size() - address) {
    return MemoryResult::kBadParameter;
  }
  if (!writable() || data_.fused) return MemoryResult::kRefused;
  std::copy(bytes.begin(), bytes.end(), data_.memory.begin() + static_cast<std::ptrdiff_t>(address));
  return MemoryResult::kOk;
}

MemoryResult MemoryCard::confirm_code(std::uint8_t address, std::span<const std::uint8_t> code) {
  const int kind = code_kind(address);
  if (kind < 0) return MemoryResult::kBadParameter;
  const Bytes& expected = data_.codes_102[static_cast<std::size_t>(kind)];
  if (kind == 0 && (data_.error_counter & 0x07) == 0) return MemoryResult::kRefused;
  if (std::equal(code.begin(), code.end(), expected.begin(), expected.end())) {
    if (kind == 0) {
      data_.error_counter = 0x07;
      unlocked_ = true;
    }
    return MemoryResult::kOk;
  }
  if (kind == 0) data_.error_counter = one_attempt_less(data_.error_counter);
  return MemoryResult::kRefused;
}

MemoryResult MemoryCard::change_code(std::uint8_t address, std::span<const std::uint8_t> code) {
  const int kind = code_kind(address);
  if (kind < 0) return MemoryResult::kBadParameter;
  if (!unlocked_ || data_.fused) return MemoryResult::kRefused;
  data_.codes_102[static_cast<std::size_t>(kind)].assign(code.begin(), code.end());
  return MemoryResult::kOk;
}

MemoryResult MemoryCard::erase(std::size_t address, std::size_t n) {
  if (address > data_.memory.size() || n > data_.memory.size() - address) {
    return MemoryResult::kBadParameter;
  }
  if (!writable()) return MemoryResult::kRefused;
  std::fill_n(data_.memory.begin() + static_cast<std::ptrdiff_t>(address), n, 0xFF);
  return MemoryResult::kOk;
}

MemoryResult MemoryCard::fuse() {
  if (!writable()) return MemoryResult::kRefused;
  data_.fused = true;
  return MemoryResult::kOk;
}

std::vector<Block> fresh_blocks(std::size_t count, std::span<const std::uint8_t, 6> key) {
  constexpr std::uint8_t kAccess[4] = {0xFF, 0x07, 0x80, 0x69};
  std::vector<Block> blocks(count);
  for (std::size_t t = 3; t < count; t += 4) {
    std::copy(key.begin(), key.end(), blocks[t].begin());
    std::copy(std::begin(kAccess), std::end(kAccess), blocks[t].begin() + 6);
    std::copy(key.begin(), key.end(), blocks[t].begin() + 10);
  }
  return blocks;
}

ContactlessMemoryCard::ContactlessMemoryCard(ContactlessMemoryData data) : data_(std::move(data)) {}

Bytes ContactlessMemoryCard::activation_answer() const {
  return data_.activation.empty() ? data_.uid : data_.activation;
}

bool ContactlessMemoryCard::usable(std::uint8_t block) const {
  return block < data_.blocks.size() && authenticated_sector_ == block / 4u;
}

MemoryResult ContactlessMemoryCard::authenticate(std::uint8_t block, std::uint8_t key_type,
                                                 std::span<const std::uint8_t> key) {
  authenticated_sector_.reset();
  if (block >= data_.blocks.size() || (key_type != 0x60 && key_type != 0x61) || key.size() != 6) {
    return MemoryResult::kBadParameter;
  }
  const auto& trailer = data_.blocks[(block / 4u) * 4u + 3u];
  const std::size_t offset = key_type == 0x60 ? 0 : 10;
  if (!std::equal(key.begin(), key.end(), trailer.begin() + static_cast<std::ptrdiff_t>(offset))) {
    return MemoryResult::kRefused;
  }
  authenticated_sector_ = block / 4u;
  return MemoryResult::kOk;
}

MemoryResult ContactlessMemoryCard::read_block(std::uint8_t block, Bytes& out) const {
  if (!usable(block)) return MemoryResult::kRefused;
  out.assign(data_.blocks[block].begin(), data_.blocks[block].end());
  return MemoryResult::kOk;
}

MemoryResult ContactlessMemoryCard::write_block(std::uint8_t block,
                                                std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 16) return MemoryResult::kBadParameter;
  if (!usable(block)) return MemoryResult::kRefused;
  std::copy(bytes.begin(), bytes.end(), data_.blocks[block].begin());
  return MemoryResult::kOk;
}

MemoryResult ContactlessMemoryCard::read_value(std::uint8_t block, std::int32_t& value) const {
  if (!usable(block)) return MemoryResult::kRefused;
  const auto& b = data_.blocks[block];
  const std::uint32_t v = get_le32(b.data());
  const std::uint32_t inverted = get_le32(b.data() + 4);
  const std::uint32_t copy = get_le32(b.data() + 8);
  if (inverted != ~v || copy != v || b[12] != static_cast<std::uint8_t>(~b[13]) || b[12] != b[14] ||
      b[13] != b[15]) {
    return MemoryResult::kRefused;  // not a value block
  }
  value = static_cast<std::int32_t>(v);
  return MemoryResult::kOk;
}

MemoryResult ContactlessMemoryCard::write_value(std::uint8_t block, std::int32_t value) {
  if (!usable(block)) return MemoryResult::kRefused;
  auto& b = data_.blocks[block];
  const auto v = static_cast<std::uint32_t>(value);
  put_le32(v, b.data());
  put_le32(~v, b.data() + 4);
  put_le32(v, b.data() + 8);
  b[12] = block;
  b[13] = static_cast<std::uint8_t>(~block);
  b[14] = block;
  b[15] = static_cast<std::uint8_t>(~block);
  return MemoryResult::kOk;
}

MemoryResult ContactlessMemoryCard::add_value(std::uint8_t block, std::int32_t delta) {
  std::int32_t value = 0;
  if (const auto r = read_value(block, value); r != MemoryResult::kOk) return r;
  const std::int64_t sum = static_cast<std::int64_t>(value) + delta;
  if (sum < INT32_MIN || sum > INT32_MAX) return MemoryResult::kRefused;
  return write_value(block, static_cast<std::int32_t>(sum));
}

}  // namespace orva::sim
